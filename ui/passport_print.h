// The passport on paper: Qt's rich text of the passport's HTML laid out on A4 by Qt's printer,
// with page numbers, to a PDF file, to a printer, or in a print preview.
#pragma once

#include <QString>

#include "model/config_image.h"
#include "model/element_names.h"
#include "model/passport.h"

#include <QByteArray>
#include <optional>

class QPagedPaintDevice;
class QWidget;

// The passport for the document; date is now; the paths are shown with the system's separators.
QString passportDocumentHtml(const ConfigImage& image, const ElementNames& names, const QString& fileName,
                             const std::optional<PassportTerminal>& terminal, const QString& openedFrom = {});

// Lays the HTML out on the device's pages (A4, page numbers at the bottom).
void printPassportHtml(const QString& html, QPagedPaintDevice& device);

// The passport as a PDF document.
QByteArray passportPdf(const QString& html);
// Any such HTML document as a PDF document with its title.
QByteArray htmlPdf(const QString& html, const QString& title);

// A print preview whose Print button prints; returns when it is closed.
void previewPassport(const QString& html, QWidget* parent);
