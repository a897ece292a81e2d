// The commands of the menu "&Файл": New, Open, Save, Save As and the file named
// on the command line, with the document state they keep. Their boxes and file
// dialogs go through dialogs(); the main window runs them and shows the state
// they leave (caption, Save).
#pragma once

#include <QString>
#include <QStringList>

#include "link/exchange_engine.h"

class ConfigImage;
class QWidget;

inline const QString mainCaption = QStringLiteral("Vintaro tools");
// Both file dialogs' filter and default extension.
inline const QString configFileFilter =
    QStringLiteral("Vintaro configuration file (*.vkf);;All files (*)");
inline const QString configFileSuffix = QStringLiteral("vkf");

// "Vintaro tools - " followed by the file name.
QString captionWithFile(const QString& fileName);

// The New refusal while `mode` runs: "Невозможно выполнить Сброс конфигурации во
// время " with the ending of the running operation.
QString newRefusalText(ExchangeMode mode);

struct DocumentState {
    QString documentName;           // empty at start, "noname" after New
    QString caption = mainCaption;  // the main window's caption
    bool saveEnabled = true;        // FileSave1
    bool configEmpty = true;        // neither loaded, read nor edited
    bool operator==(const DocumentState&) const = default;
};

class DocumentCommands {
public:
    // Boxes and file dialogs go through dialogs(), owned by `owner`.
    DocumentCommands(ConfigImage& image, QWidget* owner = nullptr);

    const DocumentState& state() const { return state_; }

    // Each command returns true when the image was replaced as a whole, so that
    // the list must be rebuilt.

    // The first argument names a file to load; further ones are ignored.
    bool loadStartupFile(const QStringList& arguments);
    // Refused with a box while an exchange runs.
    bool fileNew(ExchangeMode mode);
    bool fileOpen();
    // Return whether the file was written.
    bool fileSave();
    bool fileSaveAs();

    // An element editor closed, or a read of the whole configuration completed.
    void elementEdited();
    void readAllCompleted();

private:
    bool saveTo(const QString& name);
    void warnFile(const QString& text);

    ConfigImage& image_;
    QWidget* owner_;
    DocumentState state_;
};
