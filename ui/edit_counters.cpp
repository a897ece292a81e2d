/*
 * Edits one counter: activation copies its preset and command from the image into the controls,
 * and OK checks them and writes them back. The preset is validated and stored before the command
 * line, and OK closes the dialog only when both succeed. Default changes the controls and leaves
 * writing the image to OK.
 */
#include "ui/edit_counters.h"

#include <QLineEdit>

#include "ui/command_selector.h"
#include "ui/dialogs.h"
#include "ui/editor_controls.h"
#include "ui/number_text.h"

TCountersForm::TCountersForm(ConfigImage& image, QWidget* parent)
    : TElementForm(image, ekCounter, QStringLiteral("CountersForm"), 297, 166, parent)
{
    LabeledEdit1 = makeLabeledEdit(this, QStringLiteral("LabeledEdit1"), QStringLiteral("Счетчик"),
                                   QRect(16, 32, 105, 21), QStringLiteral("1"));
    new KeyFilter(LabeledEdit1, digitKeyFilter);  // LabeledEdit1KeyPress
    line_ = new CommandSelector(this, 1, QPoint(16, 72), 231, 265);
    addButtons(16, 112);
}

void TCountersForm::FormActivate()
{
    setWindowTitle(QStringLiteral("Конфигурация счетчика №") + QString::number(index_ + 1));
    LabeledEdit1->setText(QString::number(image_.counterValue(index_)));
    line_->load(image_.counterCommand(index_));
}

void TCountersForm::bOKClick()
{
    // A negative index addresses no counter, so OK neither stores nor closes.
    if (index_ < 0)
        return;
    int value = 0;
    if (!strToIntStrict(LabeledEdit1->text(), value)) {
        reportInvalidInteger(LabeledEdit1->text());
        return;
    }
    // The preset is a signed 16-bit register: refuse what would wrap.
    if (value < -32768 || value > 32767) {
        // 40000 passes the 32-bit conversion, but cast to 16 bits it would become -25536.
        reportInvalidValue();
        return;
    }
    image_.setCounterValue(index_, static_cast<int16_t>(value));

    if (!line_->store(image_, registerOfElement(ElementField::counterCommand, index_)))
        return;  // the new code is stored, the parameter is not
    accept();
}

void TCountersForm::bDefaultClick()
{
    LabeledEdit1->setText(QStringLiteral("0"));
    line_->reset();
}
