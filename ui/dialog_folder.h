// Where the file dialogs of a document without a file start: the folder last chosen in
// one of them, else the user's Documents, never the program's working folder.
#pragma once

#include <QString>

class DialogFolder {
public:
    // The last folder is kept in the small INI file `storePath` (beside the settings file);
    // an empty path keeps it for this run only.
    explicit DialogFolder(QString storePath = {});

    // The last folder chosen when it still exists, else Documents (else home).
    QString start() const;
    // A file was chosen in a dialog: its folder is the next start.
    void chosen(const QString& file);

private:
    QString storePath_;
    QString last_;
};

// The store beside a settings file: "ramvel_tools.INI" -> "ramvel_tools.folders.ini".
QString dialogFolderStoreFor(const QString& settingsPath);
