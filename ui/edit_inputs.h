// The input editor: the six command lines of one input.
#pragma once

#include <QDialog>
#include <array>

#include "model/config_image.h"

class CommandSelector;
class QPushButton;

class TInputsForm : public QDialog {
    Q_OBJECT
public:
    explicit TInputsForm(ConfigImage& image, QWidget* parent = nullptr);

    // Sets the title and shows input index (0..23) from the image. An index out of
    // range leaves the dialog unloaded (editElement then does not open it).
    void loadElement(int index);
    // loadElement, then the modal dialog; returns its result (Rejected for a bad index).
    int editElement(int index);

    CommandSelector* line(int k) const { return lines_[k]; }  // k = 0..5

public slots:
    void bOKClick();
    void bCancelClick();
    void bDefaultClick();

private:
    void FormActivate();

    ConfigImage& image_;
    int index_ = -1;
    std::array<CommandSelector*, 6> lines_{};
    QPushButton* bDefault_;
    QPushButton* bCancel_;
    QPushButton* bOK_;
};
