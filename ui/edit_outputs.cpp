/*
 * Edits one output: two thresholds, a correction, three two-way choices and a command line.
 * Activation fills the controls from the image, and OK writes them back in a fixed order: the
 * three real numbers, the command, then the choices. OK returns at the first field that fails and
 * leaves the dialog open, so the choices are stored only when everything before them was accepted.
 * Default sets the controls and leaves writing the image to OK.
 */
#include "ui/edit_outputs.h"

#include <QLineEdit>

#include "model/summaries.h"
#include "ui/command_selector.h"
#include "ui/editor_controls.h"
#include "ui/number_text.h"

TOutputsForm::TOutputsForm(ConfigImage& image, QWidget* parent)
    : TElementForm(image, ekOutput, QStringLiteral("OutputsForm"), 299, 336, parent)
{
    const QString zero = QStringLiteral("0");
    LabeledEdit1 = makeLabeledEdit(this, QStringLiteral("LabeledEdit1"), QStringLiteral("Порог №1"),
                                   QRect(18, 32, 83, 21), zero);
    LabeledEdit2 = makeLabeledEdit(this, QStringLiteral("LabeledEdit2"), QStringLiteral("Порог №2"),
                                   QRect(18, 100, 83, 21), zero);
    LabeledEdit3 = makeLabeledEdit(this, QStringLiteral("LabeledEdit3"), QStringLiteral("Коррекция"),
                                   QRect(18, 176, 83, 21), zero);
    for (QLineEdit* edit : {LabeledEdit1, LabeledEdit2, LabeledEdit3})
        new KeyFilter(edit, decimalKeyFilter);  // onEditKeyPress

    RadioGroup1 = new TRadioGroup(this, QStringLiteral("RadioGroup1"), QStringLiteral("Начальное состояние"),
                                  QStringLiteral("пассивное"), QStringLiteral("активное"));
    RadioGroup1->setGeometry(128, 8, 155, 65);
    RadioGroup2 = new TRadioGroup(this, QStringLiteral("RadioGroup2"), QStringLiteral("Режим дозирования"),
                                  QStringLiteral("абсолютный"), QStringLiteral("относительный"));
    RadioGroup2->setGeometry(128, 79, 155, 65);
    RadioGroup3 = new TRadioGroup(this, QStringLiteral("RadioGroup3"), QStringLiteral("Направление"),
                                  QStringLiteral("загрузка"), QStringLiteral("разгрузка"));
    RadioGroup3->setGeometry(128, 150, 155, 65);

    line_ = new CommandSelector(this, 1, QPoint(18, 237), 233, 267);

    addButtons(18, 280);
}

void TOutputsForm::FormActivate()
{
    setWindowTitle(QStringLiteral("Конфигурация выхода №") + QString::number(index_ + 1));
    LabeledEdit1->setText(QString::fromStdString(formatReal(image_.threshold1(index_))));
    LabeledEdit2->setText(QString::fromStdString(formatReal(image_.threshold2(index_))));
    LabeledEdit3->setText(QString::fromStdString(formatReal(image_.correction(index_))));
    line_->loadSelection(image_.outputCommand(index_));
    // Each choice is one bit, addressed by the output's index in the mask of that setting: a set
    // bit picks the second item, here "активное", and a clear bit the first.
    RadioGroup1->setItemIndex(image_.maskBit(ElementField::initialStateMask, index_) ? 1 : 0);
    RadioGroup2->setItemIndex(image_.maskBit(ElementField::dosingModeMask, index_) ? 1 : 0);
    RadioGroup3->setItemIndex(image_.maskBit(ElementField::directionMask, index_) ? 1 : 0);
    line_->ComboBoxChange();
}

// Gives bOKClick a single test per field. On failure the user is told and the focus goes to the
// offending edit; the caller must then return without using value.
bool TOutputsForm::readValue(QLineEdit* edit, float& value)
{
    if (readReal(edit->text().toStdString(), value))
        return true;
    reportInvalidValue();
    edit->setFocus();
    return false;
}

void TOutputsForm::bOKClick()
{
    // A negative index addresses no output, so OK neither stores nor closes.
    if (index_ < 0)
        return;
    // Each field is written as soon as it has been read: a later failure leaves
    // the earlier ones stored.
    float value = 0;
    if (!readValue(LabeledEdit1, value))
        return;
    image_.setThreshold1(index_, value);
    // If the second threshold cannot be read, the first is already in the image, while the second,
    // the correction, the command and the choices keep their old values.
    if (!readValue(LabeledEdit2, value))
        return;
    image_.setThreshold2(index_, value);
    if (!readValue(LabeledEdit3, value))
        return;
    image_.setCorrection(index_, value);

    if (!line_->store(image_, registerOfElement(ElementField::outputCommand, index_)))
        return;  // the new code is stored, the parameter is not

    // Only item 1 sets the bit and any other index clears it, which mirrors the mapping in
    // FormActivate.
    image_.setMaskBit(ElementField::initialStateMask, index_, RadioGroup1->itemIndex() == 1);
    image_.setMaskBit(ElementField::dosingModeMask, index_, RadioGroup2->itemIndex() == 1);
    image_.setMaskBit(ElementField::directionMask, index_, RadioGroup3->itemIndex() == 1);
    accept();
}

// Item 0 stands for a clear mask bit, so the defaults are "пассивное", "абсолютный" and
// "загрузка", beside three zero numbers.
void TOutputsForm::bDefaultClick()
{
    const QString zero = QStringLiteral("0");
    LabeledEdit1->setText(zero);
    LabeledEdit2->setText(zero);
    LabeledEdit3->setText(zero);
    line_->reset();
    RadioGroup1->setItemIndex(0);
    RadioGroup2->setItemIndex(0);
    RadioGroup3->setItemIndex(0);
}
