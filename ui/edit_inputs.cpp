/*
 * Edits the command lines of one input in two passes: OK first converts every parameter, then
 * stores all lines and closes, so one bad parameter leaves the whole input unchanged. Activation
 * loads the same lines from the image, and Default resets them.
 */
#include "ui/edit_inputs.h"


#include "ui/command_selector.h"
#include "ui/editor_controls.h"

TInputsForm::TInputsForm(ConfigImage& image, QWidget* parent)
    : TElementForm(image, ekInput, QStringLiteral("InputsForm"), 297, 279, parent)
{
    for (int k = 0; k < inputCommandLines; ++k)
        lines_[k] = new CommandSelector(this, k + 1, QPoint(16, 16 + 35 * k), 231, 265);
    addButtons(16, 224);
}

void TInputsForm::FormActivate()
{
    setWindowTitle(QStringLiteral("Конфигурация входа №") + QString::number(index_ + 1));
    for (int k = 0; k < inputCommandLines; ++k)
        lines_[k]->load(image_.inputCommand(index_, k));
}

void TInputsForm::bOKClick()
{
    if (index_ < 0)
        return;
    // Every parameter text is converted before any line is stored.
    int n[inputCommandLines];
    for (int k = 0; k < inputCommandLines; ++k) {
        if (!lines_[k]->parameterValue(n[k]))
            return;
    }
    // The lines occupy consecutive registers, so line k goes to first + k.
    const int first = registerOfElement(ElementField::inputCommands, index_);
    for (int k = 0; k < inputCommandLines; ++k)
        lines_[k]->storeWith(image_, first + k, n[k]);
    accept();
}

void TInputsForm::bDefaultClick()
{
    for (CommandSelector* line : lines_)
        line->reset();
}
