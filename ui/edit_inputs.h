// The input editor: the six command lines of one input.
#pragma once

#include <array>

#include "model/config_image.h"
#include "ui/editor_controls.h"

class CommandSelector;

class TInputsForm : public TElementForm {
    Q_OBJECT
public:
    explicit TInputsForm(ConfigImage& image, QWidget* parent = nullptr);

    CommandSelector* line(int k) const { return lines_[k]; }  // k = 0 .. inputCommandLines - 1

public slots:
    void bOKClick() override;
    void bDefaultClick() override;

private:
    void FormActivate() override;

    std::array<CommandSelector*, inputCommandLines> lines_{};
};
