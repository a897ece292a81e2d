#include "ui/edit_timers.h"

#include <QLineEdit>
#include <QPushButton>

#include "model/summaries.h"
#include "ui/command_selector.h"
#include "ui/editor_controls.h"
#include "ui/number_text.h"

TTimersForm::TTimersForm(ConfigImage& image, QWidget* parent) : QDialog(parent), image_(image)
{
    // The time is shown and read with "." as the separator through formatReal and
    // readReal, whatever the locale; nothing process-wide needs setting.
    setObjectName(QStringLiteral("TimersForm"));
    setUpEditorFrame(this, 297, 166);
    LabeledEdit1 = makeLabeledEdit(this, QStringLiteral("LabeledEdit1"), QStringLiteral("Таймер (от 0,1 сек)"),
                                   QRect(16, 32, 105, 21), QStringLiteral("1"));
    new KeyFilter(LabeledEdit1, decimalKeyFilter);  // LabeledEdit1KeyPress
    line_ = new CommandSelector(this, 1, QPoint(16, 72), 231, 265);
    const EditorButtons buttons = makeEditorButtons(this, 16, 112);
    bDefault_ = buttons.bDefault;
    bCancel_ = buttons.bCancel;
    bOK_ = buttons.bOK;
    connect(bOK_, &QPushButton::clicked, this, &TTimersForm::bOKClick);
    connect(bCancel_, &QPushButton::clicked, this, &TTimersForm::bCancelClick);
    connect(bDefault_, &QPushButton::clicked, this, &TTimersForm::bDefaultClick);
}

void TTimersForm::loadElement(int index)
{
    index_ = index >= 0 && index < rowCount(ekTimer) ? index : -1;
    if (index_ >= 0)
        FormActivate();
}

int TTimersForm::editElement(int index)
{
    loadElement(index);
    if (index_ < 0)
        return QDialog::Rejected;
    return exec();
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

void TTimersForm::bCancelClick()
{
    reject();
}

void TTimersForm::bDefaultClick()
{
    LabeledEdit1->setText(QStringLiteral("0"));
    line_->reset();
}
