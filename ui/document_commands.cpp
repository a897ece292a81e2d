#include "ui/document_commands.h"

#include "files/config_file.h"
#include "files/names_file.h"
#include "link/file_path.h"
#include "model/config_image.h"
#include "ui/dialog_folder.h"
#include "ui/dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A pipe or device named as a file may keep the window waiting this long, no more.
constexpr int pipeWaitMs = 3000;

// Why a file is not a configuration, for the window's box.
QString notConfigurationText(const LoadOutcome& loaded)
{
    if (loaded.foreignAt >= 0)
        return QStringLiteral("байт 0x%1 (смещение %2) не шестнадцатеричная цифра и не пробел")
            .arg(QString::number(loaded.foreignByte, 16).toUpper().rightJustified(2, u'0'))
            .arg(loaded.foreignAt);
    return QStringLiteral("в нём больше %1 полей").arg(configFieldLimit);
}

}  // namespace

QString captionWithFile(const QString& fileName)
{
    return mainCaption + QStringLiteral(" - ") + QDir::toNativeSeparators(fileName);
}

QString newRefusalText(ExchangeMode mode)
{
    QString ending;
    switch (mode) {
    case emIdle: return QString();
    case emReadAll:
    case emReadSelected: ending = QStringLiteral("чтения."); break;
    case emWriteAll:
    case emWriteSelected: ending = QStringLiteral("записи."); break;
    case emStart: ending = QStringLiteral("запуска."); break;
    case emStop: ending = QStringLiteral("остановки."); break;
    case emResetAll: ending = QStringLiteral("общего сброса."); break;
    }
    return QStringLiteral("Невозможно выполнить Сброс конфигурации во время ") + ending;
}

QString unsavedChangesQuestion(const QString& documentName)
{
    return QStringLiteral("Сохранить изменения в %1?")
        .arg(documentName.isEmpty() ? QStringLiteral("noname") : QDir::toNativeSeparators(documentName));
}

DocumentCommands::DocumentCommands(ConfigImage& image, QWidget* owner) : image_(image), owner_(owner)
{
    startDocument();
}

// The image as it is now is the document's file; nothing to undo.
void DocumentCommands::startDocument()
{
    saved_ = image_;
    savedNames_ = names_;
    history_.clear();
}

void DocumentCommands::loadNames(const QString& name)
{
    const std::filesystem::path config = filePathOf(name);
    const NamesLoad load = loadNamesFor(config, names_);
    const QString namesFile = QDir::toNativeSeparators(QString::fromStdString(pathToUtf8(namesPathFor(config))));
    if (load.error) {
        warnFile(QStringLiteral("Не удалось прочитать файл названий \"%1\".").arg(namesFile));
        return;
    }
    if (load.problems.empty())
        return;
    QString text = QStringLiteral("В файле названий \"%1\" пропущены строки:").arg(namesFile);
    for (const NamesProblem& problem : load.problems)
        text += QStringLiteral("\n%1: %2").arg(problem.line).arg(QString::fromStdString(problem.reason));
    warnFile(text);
}

QString DocumentCommands::windowCaption() const
{
    return isModified() ? state_.caption + QStringLiteral(" *") : state_.caption;
}

bool DocumentCommands::confirmDiscard()
{
    while (isModified()) {
        const BoxRequest request{unsavedChangesQuestion(questionName()), mainCaption, BoxIcon::warning,
                                 BoxButtons::saveDiscardCancel, owner_};
        switch (dialogs().showBox(request)) {
        case BoxAnswer::no: return true;
        case BoxAnswer::yes: {
            const QString name = state_.documentName.isEmpty() ? askSaveName() : state_.documentName;
            if (name.isEmpty())
                return false;
            if (saveTo(name))
                return true;
            break;  // the write failed and was reported: ask again
        }
        default: return false;
        }
    }
    return true;
}

void DocumentCommands::recordChange(const ConfigImage& before)
{
    history_.record(before, image_, names_, names_);
}

void DocumentCommands::recordChange(const ConfigImage& before, const ElementNames& namesBefore)
{
    history_.record(before, image_, namesBefore, names_);
}

bool DocumentCommands::undo()
{
    return history_.undo(image_, names_);
}

bool DocumentCommands::redo()
{
    return history_.redo(image_, names_);
}

bool DocumentCommands::loadStartupFile(const QStringList& arguments)
{
    state_.configEmpty = true;
    if (arguments.isEmpty())
        return false;
    const QString name = arguments.constFirst();
    // A file that exists but cannot be read loads nothing and is reported; the
    // configuration then still counts as empty.
    if (!loadFile(name))
        return false;
    state_.configEmpty = false;
    startupName_ = name;
    startDocument();
    return true;
}

bool DocumentCommands::fileNew(ExchangeMode mode)
{
    if (mode != emIdle) {
        showMessage(newRefusalText(mode), QStringLiteral("Ошибка"));
        return false;
    }
    if (!confirmDiscard())
        return false;
    image_.clearImage();
    names_.clear();
    state_.configEmpty = true;
    state_.documentName = QStringLiteral("noname");
    startupName_.clear();
    startDocument();
    return true;
}

bool DocumentCommands::fileOpen()
{
    if (!confirmDiscard())
        return false;
    FileDialogRequest request;
    request.owner = owner_;
    request.filter = configFileFilter;
    request.defaultSuffix = configFileSuffix;
    if (folder_)
        request.directory = folder_->start();
    const QString name = dialogs().getOpenFileName(request);
    if (name.isEmpty())
        return false;
    if (folder_)
        folder_->chosen(name);
    return load(name);
}

bool DocumentCommands::openFile(const QString& name)
{
    return confirmDiscard() && load(name);
}

bool DocumentCommands::load(const QString& name)
{
    // A missing file keeps the image and still becomes the document (the next
    // Save creates it); a file that exists but cannot be read changes nothing.
    if (!loadFile(name))
        return false;
    state_.documentName = name;
    startupName_.clear();
    state_.caption = captionWithFile(name);
    state_.configEmpty = false;
    startDocument();
    return true;
}

bool DocumentCommands::fileSave()
{
    if (state_.documentName.isEmpty())
        return fileSaveAs();
    return saveTo(state_.documentName);
}

bool DocumentCommands::fileSaveAs()
{
    const QString name = askSaveName();
    if (name.isEmpty())
        return false;
    return saveTo(name);
}

QString DocumentCommands::askSaveName()
{
    FileDialogRequest request;
    request.owner = owner_;
    request.fileName = questionName();
    request.filter = configFileFilter;
    request.defaultSuffix = configFileSuffix;
    // A document without a file of its own ("noname" not yet written) starts in the dialog
    // folder, not in the working folder (the program's own for a menu shortcut).
    const QFileInfo current(request.fileName);
    if (folder_ && (request.fileName.isEmpty() || (current.isRelative() && !current.exists())))
        request.directory = folder_->start();
    const QString name = dialogs().getSaveFileName(request);
    if (folder_)
        folder_->chosen(name);
    return name;
}

// Writes the image; on success the name becomes the document's, the caption shows
// it and Save is disabled. A failed write is reported and changes nothing.
bool DocumentCommands::saveTo(const QString& name)
{
    if (const SaveResult saved = saveConfigFile(filePathOf(name), image_); !saved) {
        // The system's reason, in the system's language.
        BoxRequest box{QStringLiteral("Не удалось записать файл \"%1\".").arg(QDir::toNativeSeparators(name)), QStringLiteral("Ошибка"),
                       BoxIcon::warning, BoxButtons::ok, owner_};
        box.informativeText =
            QStringLiteral("Причина: %1.").arg(QString::fromLocal8Bit(saved.error.message().c_str()));
        dialogs().showBox(box);
        return false;
    }
    // The names go beside the file written (a names file left there without names is removed).
    if (!saveNamesFor(filePathOf(name), names_)) {
        warnFile(QStringLiteral("Не удалось записать файл названий \"%1\".")
                     .arg(QDir::toNativeSeparators(QString::fromStdString(pathToUtf8(namesPathFor(filePathOf(name)))))));
        return false;
    }
    state_.documentName = name;
    startupName_.clear();
    state_.caption = captionWithFile(name);
    state_.saveEnabled = false;
    saved_ = image_;
    savedNames_ = names_;
    return true;
}

void DocumentCommands::elementEdited()
{
    state_.saveEnabled = true;
    state_.configEmpty = false;
}

void DocumentCommands::readAllCompleted()
{
    state_.saveEnabled = true;
    state_.configEmpty = false;
}

bool DocumentCommands::loadFile(const QString& name)
{
    const LoadOutcome loaded = readConfigFile(filePathOf(name), image_, pipeWaitMs);
    switch (loaded.result) {
    case LoadResult::read:
        loadNames(name);
        return true;
    case LoadResult::missing: return true;
    case LoadResult::unreadable:
        warnFile(QStringLiteral("Не удалось прочитать файл \"%1\".").arg(QDir::toNativeSeparators(name)));
        return false;
    case LoadResult::notConfiguration:
        warnFile(QStringLiteral("Файл \"%1\" не является файлом конфигурации: %2.\nДокумент не изменён.")
                     .arg(QDir::toNativeSeparators(name), notConfigurationText(loaded)));
        return false;
    }
    return false;
}

bool DocumentCommands::readEnded(const ConfigImage& before, bool stopped)
{
    if (stopped) {
        image_ = before;
        return false;
    }
    recordChange(before);
    return image_ != before;
}

void DocumentCommands::warnFile(const QString& text)
{
    showMessage(text, QStringLiteral("Ошибка"), BoxIcon::warning, owner_);
}
