// The output editor: thresholds, correction, the three mode bits and the command
// of one output.
#pragma once

#include "model/config_image.h"
#include "ui/editor_controls.h"

class CommandSelector;
class QLineEdit;
class TRadioGroup;

class TOutputsForm : public TElementForm {
    Q_OBJECT
public:
    explicit TOutputsForm(ConfigImage& image, QWidget* parent = nullptr);

    CommandSelector* commandLine() const { return line_; }

public slots:
    void bOKClick() override;
    void bDefaultClick() override;

private:
    void FormActivate() override;
    // Reads edit into a float; on failure shows the message and focuses edit.
    bool readValue(QLineEdit* edit, float& value);

    QLineEdit* LabeledEdit1;
    QLineEdit* LabeledEdit2;
    QLineEdit* LabeledEdit3;
    TRadioGroup* RadioGroup1;
    TRadioGroup* RadioGroup2;
    TRadioGroup* RadioGroup3;
    CommandSelector* line_;
};
