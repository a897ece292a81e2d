/*
 * Builds the passport's HTML and draws such HTML on A4 pages. One routine, printPassportHtml, does
 * the drawing for both the PDF writer and the preview's printer, so paper and file share their
 * layout. PDF output is collected in memory and handed back as bytes, which leaves the saving to
 * the caller.
 */
#include "ui/passport_print.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QTextFrame>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

QString passportDocumentHtml(const ConfigImage& image, const ElementNames& names, const QString& fileName,
                             const std::optional<PassportTerminal>& terminal, const QString& openedFrom)
{
    PassportInfo info;
    info.fileName = QDir::toNativeSeparators(fileName).toStdString();
    info.date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    info.terminal = terminal;
    info.openedFrom = QDir::toNativeSeparators(openedFrom).toStdString();
    return QString::fromStdString(passportHtml(image, names, info));
}

// The page settings come before the painter starts, so that they hold from the first page on.
void printPassportHtml(const QString& html, QPagedPaintDevice& device)
{
    constexpr qreal marginMm = 15;
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageOrientation(QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(marginMm, marginMm, marginMm, marginMm), QPageLayout::Millimeter);

    // Laid out on the device's own pages (between the margins, above the page number), so that
    // the tables take the page's width and repeat their heads on each page they go on to.
    QTextDocument document;
    // Sizes in the document are then computed at the device's resolution. At 300 dpi the 180 mm
    // between the margins are about 2126 dots.
    document.documentLayout()->setPaintDevice(&device);
    document.setHtml(html);
    // The device already has margins; the document's own would be added to them.
    QTextFrameFormat root = document.rootFrame()->frameFormat();
    root.setMargin(0);
    document.rootFrame()->setFrameFormat(root);
    QPainter painter(&device);
    const QFontMetricsF numberMetrics(document.defaultFont(), &device);
    // Two text lines at the foot are kept out of the body height, so text never runs into the page
    // number.
    const qreal footer = numberMetrics.height() * 2;
    const QSizeF body(device.width(), device.height() - footer);
    document.setPageSize(body);
    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            device.newPage();
        painter.save();
        // The document is one tall strip. With a body height of 3000, the third page (page = 2)
        // moves it up by 6000 and draws the part from 6000 to 9000.
        painter.translate(0, -page * body.height());
        document.drawContents(&painter, QRectF(QPointF(0, page * body.height()), body));
        painter.restore();
        painter.setFont(QFont(document.defaultFont(), &device));
        painter.drawText(QRectF(0, body.height(), body.width(), footer), Qt::AlignCenter, QString::number(page + 1));
    }
}

QByteArray passportPdf(const QString& html)
{
    return htmlPdf(html, QStringLiteral("Паспорт программы"));
}

QByteArray htmlPdf(const QString& html, const QString& title)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Vintaro tools"));
        printPassportHtml(html, writer);
    }  // the writer ends the document when it goes
    return pdf;
}

void previewPassport(const QString& html, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setColorMode(QPrinter::GrayScale);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("Паспорт программы"));
    // The html may be captured by reference because exec() returns only after the preview has
    // closed.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                     [&html](QPrinter* target) { printPassportHtml(html, *target); });
    preview.exec();
}
