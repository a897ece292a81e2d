// Small controls shared by the element editors: the key filter of a value box,
// labelled boxes, two-item radio groups and the common frame of an editor dialog
// (the up/down arrows are TSpinArrows, in spin_arrows.h).
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QObject>
#include <QWidget>

#include "model/config_image.h"
#include "ui/spin_arrows.h"

class QButtonGroup;
class QFrame;
class QPushButton;
class QRadioButton;
class QToolButton;

// Filters every character typed into a line edit: filter returns the character to
// insert, or 0 to discard it. Keys without text (arrows, Delete, Home...), the
// dialog keys Tab, Enter and Esc, and the copy and select-all shortcuts are left alone.
class KeyFilter : public QObject {
    Q_OBJECT
public:
    using Filter = char16_t (*)(char16_t);
    KeyFilter(QLineEdit* edit, Filter filter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    Filter filter_;
};

// A line edit named name with a label above it (named name + "Label").
QLineEdit* makeLabeledEdit(QWidget* parent, const QString& name, const QString& label, const QRect& geometry,
                           const QString& initialText);

// A framed group of two radio buttons; item 0 stands for bit value 0, item 1 for 1.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(QWidget* parent, const QString& name, const QString& caption, const QString& item0,
                const QString& item1);
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* item(int index) const;

private:
    QButtonGroup* group_;
    QRadioButton* items_[2];
};

// The frame common to the element editors: fixed client size, Tahoma 8 pt, a
// separator line Bevel1 at (x, y), 265 wide, and below it bDefault "Сброс", bCancel
// "Отмена" and bOK "ОК" (default button).
struct EditorButtons {
    QPushButton* bDefault;
    QPushButton* bCancel;
    QPushButton* bOK;
};
void setUpEditorFrame(QDialog* dialog, int width, int height);
EditorButtons makeEditorButtons(QDialog* dialog, int x, int y);

// What the four element editors share: the image, the element being edited, the
// frame and the three buttons. Each editor fills its controls in FormActivate and
// implements bOKClick and bDefaultClick.
class TElementForm : public QDialog {
    Q_OBJECT
public:
    // Sets the title and shows element index from the image. An index out of range
    // leaves the dialog unloaded (editElement then does not open it).
    void loadElement(int index);
    // loadElement, then the modal dialog; returns its result (Rejected for a bad index).
    int editElement(int index);
    // The first enabled field in the Tab order (never a button).
    QWidget* firstField() const;
    // The element's name, shown after the title ("… №5 — Выдержка") from the next loadElement on;
    // empty: the title alone.
    void setElementName(const QString& name) { elementName_ = name; }

public slots:
    virtual void bOKClick() = 0;
    void bCancelClick();
    virtual void bDefaultClick() = 0;

protected:
    TElementForm(ConfigImage& image, ElementKind kind, const QString& objectName, int width,
                 int height, QWidget* parent);
    // Places the bevel and the buttons at (x, y) and connects their handlers.
    void addButtons(int x, int y);
    virtual void FormActivate() = 0;

    ConfigImage& image_;
    int index_ = -1;
    QPushButton* bDefault_ = nullptr;
    QPushButton* bCancel_ = nullptr;
    QPushButton* bOK_ = nullptr;

private:
    ElementKind kind_;
    QString elementName_;
};

// The editors' message for a value that does not read.
void reportInvalidValue();
