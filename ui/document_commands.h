// The commands of the menu "&Файл": New, Open, Save, Save As and the file named
// on the command line, with the document state they keep. Their boxes and file
// dialogs go through dialogs(); the main window runs them and shows the state
// they leave (caption, Save).
#pragma once

#include <QString>
#include <QStringList>

#include "link/exchange_engine.h"
#include "model/config_image.h"
#include "model/image_history.h"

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

// "Сохранить изменения в <name>?", "noname" while the document has no name.
QString unsavedChangesQuestion(const QString& documentName);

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
    // A read from the terminal into the image ended; `before` is the image when
    // it began. A stopped read puts `before` back (nothing of it stays); any other
    // keeps what it brought as one undo step. Returns whether the image now
    // differs from what the list showed before the read.
    bool readEnded(const ConfigImage& before, bool stopped);

    // The image differs from its file (for a document without one, from the
    // empty configuration).
    bool isModified() const { return image_ != saved_; }
    // The caption with the mark of a modified document.
    QString windowCaption() const;
    // Asks "Сохранить изменения в …?" when the image is modified: true to go on
    // (saved or not to be saved), false for Cancel or a cancelled file dialog; a
    // failed save asks again.
    bool confirmDiscard();

    // Undo and redo: the image changed from `before` to what it holds now.
    void recordChange(const ConfigImage& before);
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    // Return whether the image changed.
    bool undo();
    bool redo();
    std::size_t undoLimit() const { return history_.limit(); }

private:
    bool saveTo(const QString& name);
    QString askSaveName();
    void startDocument();
    void warnFile(const QString& text);
    // Loads the file into the image; a file that exists but cannot be read, or is
    // not a configuration, is reported and changes nothing (false).
    bool loadFile(const QString& name);

    ConfigImage& image_;
    QWidget* owner_;
    DocumentState state_;
    ConfigImage saved_;  // what the file holds
    ImageHistory history_;
};
