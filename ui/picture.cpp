#include "ui/picture.h"

QIcon picture(const QString& path)
{
    // Whether this Qt draws SVG icons (an icon of a file is never null, so draw one; asking every
    // image plugin what it reads costs more).
    static const bool svg = !QIcon(QStringLiteral(":/icons/app.svg")).pixmap(16, 16).isNull();
    return QIcon(QStringLiteral(":/") + path + (svg ? QStringLiteral(".svg") : QStringLiteral(".png")));
}
