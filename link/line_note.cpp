#include "link/line_note.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

QString lineNotePath(const QString& device)
{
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
        if (in.status() != QTextStream::Ok)
            break;
        out.push_back(r);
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&file);
    out << device << '\n';
    for (const NotedRequest& r : requests)
        out << r.sentAtMs << ' ' << r.address << ' ' << r.function << ' ' << r.start << ' ' << r.count << '\n';
    out.flush();
    file.commit();
}
