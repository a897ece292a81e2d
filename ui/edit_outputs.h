// The output editor: thresholds, correction, the three mode bits and the command
// of one output.
#pragma once

#include <QDialog>

#include "model/config_image.h"

class CommandSelector;
class QLineEdit;
class QPushButton;
class TRadioGroup;

class TOutputsForm : public QDialog {
    Q_OBJECT
public:
    explicit TOutputsForm(ConfigImage& image, QWidget* parent = nullptr);

    // Sets the title and shows output index (0..15) from the image. An index out of
    // range leaves the dialog unloaded (editElement then does not open it).
    void loadElement(int index);
    // loadElement, then the modal dialog; returns its result (Rejected for a bad index).
    int editElement(int index);

    CommandSelector* commandLine() const { return line_; }

public slots:
    void bOKClick();
    void bCancelClick();
    void bDefaultClick();

private:
    void FormActivate();
    // Reads edit into a float; on failure shows the message and focuses edit.
    bool readValue(QLineEdit* edit, float& value);

    ConfigImage& image_;
    int index_ = -1;
    QLineEdit* LabeledEdit1;
    QLineEdit* LabeledEdit2;
    QLineEdit* LabeledEdit3;
    TRadioGroup* RadioGroup1;
    TRadioGroup* RadioGroup2;
    TRadioGroup* RadioGroup3;
    CommandSelector* line_;
    QPushButton* bDefault_;
    QPushButton* bCancel_;
    QPushButton* bOK_;
};
