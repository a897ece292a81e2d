#include "ui/passport_print.h"

#include <QBuffer>
#include <QDateTime>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

QString passportDocumentHtml(const ConfigImage& image, const ElementNames& names, const QString& fileName,
                             const std::optional<PassportTerminal>& terminal)
{
    PassportInfo info;
    info.fileName = fileName.toStdString();
    info.date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
    info.terminal = terminal;
    return QString::fromStdString(passportHtml(image, names, info));
}

void printPassportHtml(const QString& html, QPagedPaintDevice& device)
{
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageOrientation(QPageLayout::Portrait);
    QTextDocument document;
    document.setHtml(html);
    // An unpaginated document is broken into the device's pages, with their numbers at the bottom.
    document.print(&device);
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
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested,
                     [&html](QPrinter* target) { printPassportHtml(html, *target); });
    preview.exec();
}
