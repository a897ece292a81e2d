#include "ui/picture.h"

#include <QImageReader>

QIcon picture(const QString& path)
{
    static const bool svg = QImageReader::supportedImageFormats().contains("svg");
    return QIcon(QStringLiteral(":/") + path + (svg ? QStringLiteral(".svg") : QStringLiteral(".png")));
}
