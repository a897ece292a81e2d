/*
 * Shows the findings of a program check as a list, and words the question asked before a program
 * with errors is written. Each list item carries the kind and index of its element as item data,
 * which a double-click reads back and sends out as a signal, so the window itself needs no
 * knowledge of the editor. Closing only hides the dialog, and its list stays until the next
 * filling.
 */
#include "ui/check_form.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

QString writeWithErrorsQuestion(const std::vector<Finding>& findings, const ElementNames& names)
{
    constexpr int shown = 3;
    QString text = QStringLiteral("В программе есть ошибки:");
    int errors = 0;
    for (const Finding& finding : findings) {
        if (finding.severity != FindingSeverity::error)
            continue;
        // Counting goes on past the limit, so the remainder can be told: with 5 errors three are
        // listed and the text ends with "и ещё 2".
        if (++errors <= shown)
            text += QStringLiteral("\n") + QString::fromStdString(findingText(finding, names));
    }
    if (errors > shown)
        text += QStringLiteral("\n… и ещё %1.").arg(errors - shown);
    return text + QStringLiteral("\n\nВсё равно записать программу в терминал?");
}

TCheckForm::TCheckForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CheckForm"));
    setWindowTitle(checkCaption);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("FindingsList"));
    // A long finding wraps at the window's width.
    list_->setWordWrap(true);
    // Lays the items out again when the window is resized; otherwise the wrapping would keep the
    // old width.
    list_->setResizeMode(QListView::Adjust);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    // The Close button has the reject role, so the box reports it as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    layout->addWidget(buttons);
    resize(640, 300);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int kind = item->data(Qt::UserRole).toInt();
        // A negative kind marks a finding without an element to go to, so a double-click on it
        // does nothing.
        if (kind >= 0)
            emit elementActivated(kind, item->data(Qt::UserRole + 1).toInt());
    });
}

void TCheckForm::showFindings(const std::vector<Finding>& findings, const ElementNames& names)
{
    list_->clear();
    for (const Finding& finding : findings) {
        // Passing the list to the constructor appends the item and hands over its ownership;
        // clear() above deletes the former ones.
        auto* item = new QListWidgetItem(QString::fromStdString(findingText(finding, names)), list_);
        // The two roles have to match those read by the double-click handler in the constructor.
        item->setData(Qt::UserRole, finding.kind);
        item->setData(Qt::UserRole + 1, finding.index);
    }
}
