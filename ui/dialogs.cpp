#include "ui/dialogs.h"

#include "files/file_save.h"
#include "link/file_path.h"
#include "model/integer_text.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>

namespace {

QtDialogService defaultService;
// Null selects defaultService. The pointer is borrowed, so an installed service must stay alive
// until it is replaced.
DialogService* current = nullptr;

QMessageBox::Icon toQt(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::none: return QMessageBox::NoIcon;
    case BoxIcon::information: return QMessageBox::Information;
    case BoxIcon::warning: return QMessageBox::Warning;
    case BoxIcon::error: return QMessageBox::Critical;
    case BoxIcon::question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons buttonsOf(BoxButtons buttons)
{
    switch (buttons) {
    case BoxButtons::ok: return QMessageBox::Ok;
    case BoxButtons::yesNo: return QMessageBox::Yes | QMessageBox::No;
    case BoxButtons::saveDiscardCancel: return QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

}  // namespace

void setRussianButtonTexts(QMessageBox& box)
{
    const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } texts[] = {
        {QMessageBox::Ok, "ОК"},          {QMessageBox::Yes, "&Да"},
        {QMessageBox::No, "&Нет"},        {QMessageBox::Cancel, "Отмена"},
        {QMessageBox::Save, "&Сохранить"}, {QMessageBox::Discard, "&Не сохранять"},
    };
    // button() returns null for a standard button the box lacks, so one table serves every button
    // set.
    for (const auto& t : texts) {
        if (QAbstractButton* button = box.button(t.button))
            button->setText(QString::fromUtf8(t.text));
    }
}

BoxAnswer QtDialogService::showBox(const BoxRequest& request)
{
    QMessageBox box(toQt(request.icon), request.caption, request.text, buttonsOf(request.buttons), request.owner);
    // A box without owner still shows its caption exactly, with no display name appended.
    box.setWindowTitle(request.caption);
    setRussianButtonTexts(box);
    box.setInformativeText(request.informativeText);
    QCheckBox* check = nullptr;
    if (!request.checkBox.isEmpty()) {
        check = new QCheckBox(request.checkBox, &box);
        // Without a state pointer the check box starts unticked and its final state is dropped.
        check->setChecked(request.checked && *request.checked);
        box.setCheckBox(check);
    }
    const int result = box.exec();
    // Written back whichever button closed the box, so a caller that wants to ignore the tick
    // after a refusal has to look at the answer too.
    if (check && request.checked)
        *request.checked = check->isChecked();
    switch (request.buttons) {
    case BoxButtons::ok: return BoxAnswer::ok;
    // Any result but Yes counts as no, so dismissing the box does not confirm the question.
    case BoxButtons::yesNo: return result == QMessageBox::Yes ? BoxAnswer::yes : BoxAnswer::no;
    case BoxButtons::saveDiscardCancel:
        return result == QMessageBox::Save      ? BoxAnswer::yes
               : result == QMessageBox::Discard ? BoxAnswer::no
                                                : BoxAnswer::cancel;
    }
    return BoxAnswer::ok;
}

static QString runFileDialog(const FileDialogRequest& request, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(request.owner, request.caption, request.directory, request.filter);
    dialog.setAcceptMode(mode);
    // Like the platform's default dialogs, neither insists that the file exists.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // An empty string is the sign of cancelling; an accepted dialog without a selection gives the
    // same.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString QtDialogService::getOpenFileName(const FileDialogRequest& request)
{
    return runFileDialog(request, QFileDialog::AcceptOpen);
}

QString QtDialogService::getSaveFileName(const FileDialogRequest& request)
{
    return runFileDialog(request, QFileDialog::AcceptSave);
}

bool QtDialogService::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

DialogService& dialogs()
{
    return current ? *current : defaultService;
}

void setDialogs(DialogService* service)
{
    current = service;
}

void showMessage(const QString& text, const QString& caption, BoxIcon icon, QWidget* owner)
{
    dialogs().showBox({text, caption, icon, BoxButtons::ok, owner});
}

bool askYesNo(const QString& text, const QString& caption, BoxIcon icon, QWidget* owner)
{
    return dialogs().showBox({text, caption, icon, BoxButtons::yesNo, owner}) == BoxAnswer::yes;
}

void reportInvalidInteger(const QString& text)
{
    showMessage(QStringLiteral("'%1' is not a valid integer value.").arg(text),
                QStringLiteral("Ramvel Tools"), BoxIcon::error);
}

bool strToIntStrict(const QString& text, int& value)
{
    return readInteger(text.trimmed().toStdString(), value, IntegerForms::hexOrDollar);
}

bool saveFileTellingWhy(const QString& name, std::string_view data, QWidget* owner)
{
    const SaveResult saved = saveFileContents(filePathOf(name), data);
    if (!saved) {
        showMessage(QStringLiteral("Не удалось записать файл \"%1\": %2.")
                        .arg(name, QString::fromLocal8Bit(saved.error.message())),
                    QStringLiteral("Ошибка"), BoxIcon::warning, owner);
        return false;
    }
    return true;
}

QString askSaveFileName(QWidget* owner, const QString& filter, const QString& defaultSuffix)
{
    FileDialogRequest request;
    request.owner = owner;
    request.filter = filter;
    request.defaultSuffix = defaultSuffix;
    return dialogs().getSaveFileName(request);
}
