// The counter editor: the preset of one counter and the command that follows it.
#pragma once

#include "model/config_image.h"
#include "ui/editor_controls.h"

class CommandSelector;
class QLineEdit;

class TCountersForm : public TElementForm {
    Q_OBJECT
public:
    explicit TCountersForm(ConfigImage& image, QWidget* parent = nullptr);

    CommandSelector* commandLine() const { return line_; }

public slots:
    void bOKClick() override;
    void bDefaultClick() override;

private:
    void FormActivate() override;

    QLineEdit* LabeledEdit1;
    CommandSelector* line_;
};
