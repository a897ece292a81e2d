#include "ui/dialog_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString lastFolderKey = QStringLiteral("Folders/LastFolder");

}  // namespace

DialogFolder::DialogFolder(QString storePath) : storePath_(std::move(storePath))
{
    if (!storePath_.isEmpty())
        last_ = QSettings(storePath_, QSettings::IniFormat).value(lastFolderKey).toString();
}

QString DialogFolder::start() const
{
    if (!last_.isEmpty() && QFileInfo(last_).isDir())
        return last_;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void DialogFolder::chosen(const QString& file)
{
    if (file.isEmpty())
        return;
    const QString folder = QFileInfo(file).absolutePath();
    if (folder == last_)
        return;
    last_ = folder;
    if (storePath_.isEmpty())
        return;
    QSettings store(storePath_, QSettings::IniFormat);
    store.setValue(lastFolderKey, folder);
}

QString dialogFolderStoreFor(const QString& settingsPath)
{
    const QFileInfo settings(settingsPath);
    return settings.dir().filePath(settings.completeBaseName() + QStringLiteral(".folders.ini"));
}
