// The program's pictures: SVG where Qt can draw it, else their PNG renditions.
#pragma once

#include <QIcon>
#include <QString>

// An icon from the resource ":/<path>.svg", or ":/<path>.png" when this Qt has no SVG plugin.
QIcon picture(const QString& path);
