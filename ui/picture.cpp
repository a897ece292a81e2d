#include "ui/picture.h"

QIcon picture(const QString& path)
{
    // Whether this Qt draws SVG icons: asking every image plugin what it reads costs more.
    static const bool svg = !QIcon(QStringLiteral(":/icons/app.svg")).isNull();
    return QIcon(QStringLiteral(":/") + path + (svg ? QStringLiteral(".svg") : QStringLiteral(".png")));
}
