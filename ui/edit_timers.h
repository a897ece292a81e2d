// The timer editor: the time of one timer and the command that follows it.
#pragma once

#include <QDialog>

#include "model/config_image.h"

class CommandSelector;
class QLineEdit;
class QPushButton;

class TTimersForm : public QDialog {
    Q_OBJECT
public:
    explicit TTimersForm(ConfigImage& image, QWidget* parent = nullptr);

    // Sets the title and shows element index from the image. An index out of range
    // leaves the dialog unloaded (editElement then does not open it).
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

    ConfigImage& image_;
    int index_ = -1;
    QLineEdit* LabeledEdit1;
    CommandSelector* line_;
    QPushButton* bDefault_;
    QPushButton* bCancel_;
    QPushButton* bOK_;
};
