#include "ui/document_commands.h"

#include "files/config_file.h"
#include "link/file_path.h"
#include "model/config_image.h"
#include "ui/dialogs.h"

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
    return mainCaption + QStringLiteral(" - ") + fileName;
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
        .arg(documentName.isEmpty() ? QStringLiteral("noname") : documentName);
}

DocumentCommands::DocumentCommands(ConfigImage& image, QWidget* owner) : image_(image), owner_(owner)
{
    startDocument();
}

// The image as it is now is the document's file; nothing to undo.
void DocumentCommands::startDocument()
{
    saved_ = image_;
    history_.clear();
}

QString DocumentCommands::windowCaption() const
{
    return isModified() ? state_.caption + QStringLiteral(" *") : state_.caption;
}

bool DocumentCommands::confirmDiscard()
{
    while (isModified()) {
        const BoxRequest request{unsavedChangesQuestion(state_.documentName), mainCaption, BoxIcon::warning,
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
    history_.record(before, image_);
}

bool DocumentCommands::undo()
{
    return history_.undo(image_);
}

bool DocumentCommands::redo()
{
    return history_.redo(image_);
}

bool DocumentCommands::loadStartupFile(const QStringList& arguments)
{
    state_.configEmpty = true;
    if (arguments.isEmpty())
        return false;
    // A file that exists but cannot be read loads nothing and is reported; the
    // configuration then still counts as empty.
    if (!loadFile(arguments.constFirst()))
        return false;
    state_.configEmpty = false;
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
    state_.configEmpty = true;
    state_.documentName = QStringLiteral("noname");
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
    const QString name = dialogs().getOpenFileName(request);
    if (name.isEmpty())
        return false;
    // A missing file keeps the image and still becomes the document (the next
    // Save creates it); a file that exists but cannot be read changes nothing.
    if (!loadFile(name))
        return false;
    state_.documentName = name;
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
    request.fileName = state_.documentName;
    request.filter = configFileFilter;
    request.defaultSuffix = configFileSuffix;
    return dialogs().getSaveFileName(request);
}

// Writes the image; on success the name becomes the document's, the caption shows
// it and Save is disabled. A failed write is reported and changes nothing.
bool DocumentCommands::saveTo(const QString& name)
{
    if (!saveConfigFile(filePathOf(name), image_)) {
        warnFile(QStringLiteral("Не удалось записать файл \"%1\".").arg(name));
        return false;
    }
    state_.documentName = name;
    state_.caption = captionWithFile(name);
    state_.saveEnabled = false;
    saved_ = image_;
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
    case LoadResult::missing: return true;
    case LoadResult::unreadable:
        warnFile(QStringLiteral("Не удалось прочитать файл \"%1\".").arg(name));
        return false;
    case LoadResult::notConfiguration:
        warnFile(QStringLiteral("Файл \"%1\" не является файлом конфигурации: %2.\nДокумент не изменён.")
                     .arg(name, notConfigurationText(loaded)));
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
