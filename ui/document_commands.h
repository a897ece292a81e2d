// The commands of the menu "&Файл": New, Open, Save, Save As and the file named
// on the command line, with the document state they keep. Their boxes and file
// dialogs go through dialogs(); the main window runs them and shows the state
// they leave (caption, Save).
#pragma once

#include <QString>
#include <QStringList>

#include "link/exchange_engine.h"
#include "model/config_image.h"
#include "model/element_names.h"
#include "model/image_history.h"

class DialogFolder;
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
    // The file the document is from: its name, or the file of the command line.
    QString sourceFile() const { return questionName(); }
    // Boxes and file dialogs go through dialogs(), owned by `owner`.
    DocumentCommands(ConfigImage& image, QWidget* owner = nullptr);

    const DocumentState& state() const { return state_; }
    // The elements' names and notes, kept in the names file (*.vkn) beside the document's file:
    // Open and the start-up file load it, Save writes it, New clears it.
    const ElementNames& names() const { return names_; }
    ElementNames& names() { return names_; }

    // Each command returns true when the image was replaced as a whole, so that
    // the list must be rebuilt.

    // Where the file dialogs start when the document has no file of its own, and what
    // they remember (not owned; none: the dialogs' own default).
    void setDialogFolder(DialogFolder* folder) { folder_ = folder; }

    // The first argument names a file to load; further ones are ignored.
    bool loadStartupFile(const QStringList& arguments);
    // Refused with a box while an exchange runs.
    bool fileNew(ExchangeMode mode);
    bool fileOpen();
    // Open of a file named by another start of the program: the unsaved-changes
    // question, then `name` as through the Open dialog.
    bool openFile(const QString& name);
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

    // The image or the names differ from the files (for a document without one, from the
    // empty configuration).
    bool isModified() const { return image_ != saved_ || names_ != savedNames_; }
    // The caption with the mark of a modified document.
    QString windowCaption() const;
    // Asks "Сохранить изменения в …?" when the image is modified: true to go on
    // (saved or not to be saved), false for Cancel or a cancelled file dialog; a
    // failed save asks again.
    bool confirmDiscard();

    // Undo and redo: the image changed from `before` to what it holds now.
    void recordChange(const ConfigImage& before);
    // The image and the names changed from `before` and `namesBefore`.
    void recordChange(const ConfigImage& before, const ElementNames& namesBefore);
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
    bool load(const QString& name);
    // The name the unsaved-changes question and Save As give the document.
    QString questionName() const { return state_.documentName.isEmpty() ? startupName_ : state_.documentName; }
    // Loads the names file beside name; its malformed lines are reported, the rest kept.
    void loadNames(const QString& name);

    ConfigImage& image_;
    QWidget* owner_;
    DocumentState state_;
    QString startupName_;  // the file of the command line: the document keeps no name
    ConfigImage saved_;  // what the file holds
    ElementNames names_;
    ElementNames savedNames_;  // what the names file holds
    ImageHistory history_;
    DialogFolder* folder_ = nullptr;
};
