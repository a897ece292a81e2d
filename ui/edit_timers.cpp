#include "ui/edit_timers.h"

#include <QLineEdit>

#include "model/summaries.h"
#include "ui/command_selector.h"
#include "ui/editor_controls.h"
#include "ui/number_text.h"

// The time is shown and read with "." as the separator through formatReal and
// readReal, whatever the locale; nothing process-wide needs setting.
TTimersForm::TTimersForm(ConfigImage& image, QWidget* parent)
    : TElementForm(image, ekTimer, QStringLiteral("TimersForm"), 297, 166, parent)
{
    LabeledEdit1 = makeLabeledEdit(this, QStringLiteral("LabeledEdit1"), QStringLiteral("Таймер (от 0,1 сек)"),
                                   QRect(16, 32, 105, 21), QStringLiteral("1"));
    new KeyFilter(LabeledEdit1, decimalKeyFilter);  // LabeledEdit1KeyPress
    line_ = new CommandSelector(this, 1, QPoint(16, 72), 231, 265);
    addButtons(16, 112);
}

void TTimersForm::FormActivate()
{
    setWindowTitle(QStringLiteral("Конфигурация таймера №") + QString::number(index_ + 1));
    LabeledEdit1->setText(QString::fromStdString(formatReal(image_.timerTime(index_))));
    line_->load(image_.timerCommand(index_));
}

void TTimersForm::bOKClick()
{
    if (index_ < 0)
        return;
    float time = 0;
    if (!readReal(LabeledEdit1->text().toStdString(), time)) {
        reportInvalidValue();  // the focus stays where it is
        return;
    }
    image_.setTimerTime(index_, time);

    if (!line_->store(image_, registerOfElement(ElementField::timerCommand, index_)))
        return;  // the new code is stored, the parameter is not
    accept();
}

void TTimersForm::bDefaultClick()
{
    LabeledEdit1->setText(QStringLiteral("0"));
    line_->reset();
}
