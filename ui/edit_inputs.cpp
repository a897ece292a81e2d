#include "ui/edit_inputs.h"

#include <QPushButton>

#include "ui/command_selector.h"
#include "ui/editor_controls.h"

TInputsForm::TInputsForm(ConfigImage& image, QWidget* parent) : QDialog(parent), image_(image)
{
    setObjectName(QStringLiteral("InputsForm"));
    setUpEditorFrame(this, 297, 279);
    for (int k = 0; k < 6; ++k)
        lines_[k] = new CommandSelector(this, k + 1, QPoint(16, 16 + 35 * k), 231, 265);
    const EditorButtons buttons = makeEditorButtons(this, 16, 224);
    bDefault_ = buttons.bDefault;
    bCancel_ = buttons.bCancel;
    bOK_ = buttons.bOK;
    connect(bOK_, &QPushButton::clicked, this, &TInputsForm::bOKClick);
    connect(bCancel_, &QPushButton::clicked, this, &TInputsForm::bCancelClick);
    connect(bDefault_, &QPushButton::clicked, this, &TInputsForm::bDefaultClick);
}

void TInputsForm::loadElement(int index)
{
    index_ = index >= 0 && index < rowCount(ekInput) ? index : -1;
    if (index_ >= 0)
        FormActivate();
}

int TInputsForm::editElement(int index)
{
    loadElement(index);
    if (index_ < 0)
        return QDialog::Rejected;
    return exec();
}

void TInputsForm::FormActivate()
{
    setWindowTitle(QStringLiteral("Конфигурация входа №") + QString::number(index_ + 1));
    for (int k = 0; k < 6; ++k)
        lines_[k]->load(image_.inputCommand(index_, k));
}

void TInputsForm::bOKClick()
{
    if (index_ < 0)
        return;
    // Every parameter text is converted before any line is stored.
    int n[6];
    for (int k = 0; k < 6; ++k) {
        if (!lines_[k]->parameterValue(n[k]))
            return;
    }
    const int first = registerOfElement(ElementField::inputCommands, index_);
    for (int k = 0; k < 6; ++k)
        lines_[k]->storeWith(image_, first + k, n[k]);
    accept();
}

void TInputsForm::bCancelClick()
{
    reject();
}

void TInputsForm::bDefaultClick()
{
    for (CommandSelector* line : lines_)
        line->reset();
}
