// Every message box and file dialog of the program goes through DialogService,
// so that tests can answer them without a modal loop and record what was shown.
#pragma once

#include <string_view>

#include <QString>
#include <QUrl>

class QMessageBox;
class QWidget;

enum class BoxIcon { none, information, warning, error, question };
// saveDiscardCancel answers yes for Save, no for Don't save, cancel for Cancel.
enum class BoxButtons { ok, yesNo, saveDiscardCancel };
enum class BoxAnswer { ok, yes, no, cancel };

struct BoxRequest {
    QString text;
    QString caption;
    BoxIcon icon = BoxIcon::none;
    BoxButtons buttons = BoxButtons::ok;
    QWidget* owner = nullptr;  // nullptr: a box without owner window
    // Later fields have initialisers, so that the boxes above may leave them out.
    QString informativeText = QString();  // under the text: what was tried, what to check
    QString checkBox = QString();         // a check box's caption ("Больше не спрашивать"); empty: none
    bool* checked = nullptr;   // the check box's state, shown and taken back
};

struct FileDialogRequest {
    QWidget* owner = nullptr;
    QString caption;
    QString directory;
    QString fileName;       // proposed name
    QString filter;         // Qt filter string, e.g. "Vintaro config files (*.vkf);;All files (*)"
    QString defaultSuffix;  // added to a name typed without extension
};

class DialogService {
public:
    virtual ~DialogService() = default;
    virtual BoxAnswer showBox(const BoxRequest& request) = 0;
    // Empty result: the user cancelled.
    virtual QString getOpenFileName(const FileDialogRequest& request) = 0;
    virtual QString getSaveFileName(const FileDialogRequest& request) = 0;
    // Opens a document or a web address with the desktop's handler.
    virtual bool openUrl(const QUrl& url) = 0;
};

// Real dialogs: QMessageBox, QFileDialog, QDesktopServices. The boxes' buttons
// are always captioned in Russian, like the boxes' texts.
class QtDialogService : public DialogService {
public:
    BoxAnswer showBox(const BoxRequest& request) override;
    QString getOpenFileName(const FileDialogRequest& request) override;
    QString getSaveFileName(const FileDialogRequest& request) override;
    bool openUrl(const QUrl& url) override;
};

// Да, Нет, ОК, Отмена, Сохранить, Не сохранять on the box's standard buttons.
void setRussianButtonTexts(QMessageBox& box);

// The process-wide service. Defaults to a QtDialogService; tests install their own.
DialogService& dialogs();
// Installs a service (not owned); nullptr restores the default.
void setDialogs(DialogService* service);

// Shorthands for the boxes the program shows.
void showMessage(const QString& text, const QString& caption = QString(), BoxIcon icon = BoxIcon::none,
                 QWidget* owner = nullptr);
bool askYesNo(const QString& text, const QString& caption, BoxIcon icon, QWidget* owner);
// The save dialog of dialogs() for `owner`: the file chosen, empty when cancelled.
QString askSaveFileName(QWidget* owner, const QString& filter, const QString& defaultSuffix);
// Writes `data` as the whole file `name` (saveFileContents); a failure is told in a
// warning box owned by `owner` with the system's reason. True when written.
bool saveFileTellingWhy(const QString& name, std::string_view data, QWidget* owner);

// The general error report of a failed strict whole-number conversion:
// caption "Ramvel Tools", text "'<text>' is not a valid integer value."
void reportInvalidInteger(const QString& text);

// Strict whole-number conversion as the editors use it: optional blanks around an
// optional sign and decimal digits, or "$"/"0x" and hexadecimal digits; the result
// must fit in a 32-bit int. Returns false (and leaves value alone) otherwise.
bool strToIntStrict(const QString& text, int& value);
