/*
 * Keeps the requests last sent on a device in a small text file, for a later run to read. The
 * first line is the device name, each further line one request as five numbers; reader and writer
 * must agree on that order.
 */
#include "link/line_note.h"

#include "files/file_save.h"
#include "link/file_path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTextStream>

QString lineNotePath(const QString& device)
{
    // Hashing turns a name with slashes, such as /dev/ttyUSB0, into a plain file name of fixed
    // length, the same in every process.
    const QByteArray key = QCryptographicHash::hash(device.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir::temp().filePath(QStringLiteral("vintaro-line-%1.note").arg(QString::fromLatin1(key)));
}

std::vector<NotedRequest> readLineNote(const QString& device)
{
    QFile file(lineNotePath(device));
    std::vector<NotedRequest> out;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QTextStream in(&file);
    const QString name = in.readLine();
    if (name != device)  // another device with the same key: nothing noted for this one
        return out;
    while (!in.atEnd()) {
        NotedRequest r;
        in >> r.sentAtMs >> r.address >> r.function >> r.start >> r.count;
        // A field that does not parse ends the reading; the requests before it are kept.
        if (in.status() != QTextStream::Ok)
            break;
        out.push_back(r);
        // Steps over the line end, so that atEnd() holds after the last request.
        in.skipWhiteSpace();
    }
    return out;
}

void writeLineNote(const QString& device, const std::vector<NotedRequest>& requests)
{
    const QString path = lineNotePath(device);
    if (requests.empty()) {
        QFile::remove(path);
        return;
    }
    QByteArray text = device.toUtf8() + '\n';
    for (const NotedRequest& r : requests)
        text += QByteArray::number(r.sentAtMs) + ' ' + QByteArray::number(r.address) + ' ' +
                QByteArray::number(r.function) + ' ' + QByteArray::number(r.start) + ' ' +
                QByteArray::number(r.count) + '\n';
    // Written whole or not at all: a note cut short would leave requests unnoted.
    saveFileContents(filePathOf(path), std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}
