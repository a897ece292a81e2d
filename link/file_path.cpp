/*
 * Converts file names both ways through the platform's native path form: wide strings on Windows,
 * Qt's file name encoding elsewhere.
 */
#include "link/file_path.h"

#include <QFile>

std::filesystem::path filePathOf(const QString& name)
{
#ifdef _WIN32
    return std::filesystem::path(name.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

QString fileNameOf(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}
