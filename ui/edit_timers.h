// The timer editor: the time of one timer and the command that follows it.
#pragma once

#include "model/config_image.h"
#include "ui/editor_controls.h"

class CommandSelector;
class QLineEdit;

class TTimersForm : public TElementForm {
    Q_OBJECT
public:
    explicit TTimersForm(ConfigImage& image, QWidget* parent = nullptr);

    CommandSelector* commandLine() const { return line_; }

public slots:
    void bOKClick() override;
    void bDefaultClick() override;

private:
    void FormActivate() override;

    QLineEdit* LabeledEdit1;
    CommandSelector* line_;
};
