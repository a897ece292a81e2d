/*
 * Shows how the document's program differs from the terminal's: a fingerprint of each, a verdict
 * and a table with one row per difference. The window is built once and refilled from each check
 * result, with both summaries in a row taken from the same element of the two images. Masks are
 * not elements of a numbered kind, so they take a path of their own wherever a caption, number or
 * summary is chosen.
 */
#include "ui/compare_form.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/element_fields.h"
#include "model/fingerprint.h"
#include "model/hex_text.h"
#include "model/summaries.h"

namespace {

// Indexed by element kind, so the order has to follow the kind numbers. masksKind has no entry
// here and must be tested before indexing.
const char* const kindCaptions[elementKindCount] = {"Вход", "Выход", "Таймер", "Счетчик"};

QString summaryOf(const ConfigImage& image, const ElementDifference& d)
{
    // For masks the index picks an entry of maskFields(), and the mask is shown in hexadecimal
    // instead of as an element summary.
    if (d.kind == masksKind)
        return QString::fromStdString(hex8(image.mask(maskFields()[static_cast<std::size_t>(d.index)].field)));
    return QString::fromStdString(elementSummary(image, d.kind, d.index));
}

}  // namespace

TCompareForm::TCompareForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CompareForm"));
    setWindowTitle(QStringLiteral("Сравнение с терминалом"));
    setModal(false);
    resize(640, 360);

    auto* layout = new QVBoxLayout(this);
    lDocument = new QLabel(this);
    lTerminal = new QLabel(this);
    lVerdict = new QLabel(this);
    for (QLabel* label : {lDocument, lTerminal, lVerdict}) {
        // Lets the user select the fingerprints and the verdict with the mouse and copy them.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    QFont bold = lVerdict->font();
    bold.setBold(true);
    lVerdict->setFont(bold);

    ListView1 = new QTableWidget(0, 4, this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setHorizontalHeaderLabels(
        {QStringLiteral("Вид"), QStringLiteral("Номер"), QStringLiteral("Документ"), QStringLiteral("Терминал")});
    ListView1->verticalHeader()->hide();
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Both summaries share the width and wrap, so that neither is cut.
    ListView1->setWordWrap(true);
    // Sets the mode of all columns, so the stretch of the two summary columns has to follow it, or
    // it would be overwritten.
    ListView1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (int column : {2, 3})
        ListView1->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
    // Rows grow to the height of the wrapped text, which would otherwise be cut at the default
    // height.
    ListView1->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(ListView1, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    // Closing hides the window and keeps it for the next result.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    layout->addWidget(buttons);
}

void TCompareForm::fill(const CheckResult& result)
{
    lDocument->setText(QStringLiteral("Документ: %1").arg(fingerprintOf(result.document)));
    lTerminal->setText(QStringLiteral("Терминал %1: %2")
                           .arg(result.address)
                           .arg(fingerprintOf(result.terminal)));
    lVerdict->setText(result.differences.empty()
                          ? QStringLiteral("Программы совпадают")
                          : QStringLiteral("Различаются элементы: %1").arg(result.differences.size()));
    ListView1->clearContents();
    // The rows must exist before the cells are set, as an item put outside the table's range isn't
    // shown. clearContents() has deleted the old items but kept the column headings.
    ListView1->setRowCount(static_cast<int>(result.differences.size()));
    int row = 0;
    for (const ElementDifference& d : result.differences) {
        const QString kind =
            d.kind == masksKind ? QStringLiteral("Маски") : QString::fromUtf8(kindCaptions[d.kind]);
        // Indexes count from zero and the shown numbers from one, so index 0 reads "1". The masks
        // row names the spare mask bits in place of a number.
        const QString number = d.kind == masksKind ? QString::fromStdString(spareMaskBits()) : QString::number(d.index + 1);
        const QString cells[4] = {kind, number, summaryOf(result.document, d), summaryOf(result.terminal, d)};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The tooltip repeats the cell's text and adds the list of fields that differ, which
            // the columns themselves don't show.
            item->setToolTip(cells[c] + QStringLiteral("\n") + QString::fromStdString(fieldList(d)));
            // The table takes ownership of the item.
            ListView1->setItem(row, c, item);
        }
        ++row;
    }
    // With equal programs the empty table is hidden and the verdict alone remains; a later result
    // with differences brings it back.
    ListView1->setVisible(!result.differences.empty());
}

void TCompareForm::showResult(const CheckResult& result)
{
    // Filled before it is shown, so that the window doesn't come up with the previous result.
    fill(result);
    show();
    raise();
    activateWindow();
}
