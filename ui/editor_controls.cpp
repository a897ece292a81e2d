/*
 * Builds the controls an element editor is made of and drives the editor's life from loading to
 * closing. A derived form creates its fields in its constructor and ends with addButtons, which
 * wires the buttons to virtual slots. editElement then runs loadElement, which fixes index_, lets
 * FormActivate fill the fields and sets the focus, before exec opens the dialog. index_ is the
 * state shared between these steps: -1 means nothing is loaded and keeps the dialog closed.
 */
#include "ui/editor_controls.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <algorithm>

#include "ui/dialogs.h"

// The edit is also the parent, so the filter is destroyed with it; this is why callers create one
// with new and keep no pointer.
KeyFilter::KeyFilter(QLineEdit* edit, Filter filter) : QObject(edit), edit_(edit), filter_(filter)
{
    edit_->installEventFilter(this);
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false further down lets the edit process the key; returning true swallows it.
    if (watched != edit_ || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    // Copying and selecting change nothing; every other key with text is filtered,
    // so the paste and cut shortcuts are discarded like any control character.
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll))
        return false;
    const QString text = key->text();
    if (text.isEmpty())
        return false;
    // The typed text goes through filter_ one UTF-16 unit at a time. If a filter turns "," into
    // ".", passed is "." and differs from the text, so "." is inserted here and the original key
    // is swallowed. If passed stays empty, the key is swallowed with no effect.
    QString passed;
    for (const QChar c : text) {
        if (const char16_t p = filter_(c.unicode()))
            passed += QChar(p);
    }
    if (passed == text)
        return false;  // the edit handles it as typed
    if (!passed.isEmpty())
        edit_->insert(passed);
    return true;
}

QLineEdit* makeLabeledEdit(QWidget* parent, const QString& name, const QString& label, const QRect& geometry,
                           const QString& initialText)
{
    auto* edit = new QLineEdit(initialText, parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    auto* caption = new QLabel(label, parent);
    caption->setObjectName(name + QStringLiteral("Label"));
    // The label starts 16 pixels above the box and is 60 wider: a box at (16, 32), 105 wide, gets
    // a label at (16, 16), 165 wide.
    caption->setGeometry(geometry.x(), geometry.y() - 16, geometry.width() + 60, 13);
    caption->setBuddy(edit);
    return edit;
}

TRadioGroup::TRadioGroup(QWidget* parent, const QString& name, const QString& caption, const QString& item0,
                         const QString& item1)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    setObjectName(name);
    const QString texts[2] = {item0, item1};
    for (int k = 0; k < 2; ++k) {
        items_[k] = new QRadioButton(texts[k], this);
        items_[k]->setObjectName(name + QStringLiteral("Item") + QString::number(k));
        items_[k]->setGeometry(9, 17 + 20 * k, 140, 17);
        // The button id equals the item index, which is what lets itemIndex return checkedId
        // unchanged.
        group_->addButton(items_[k], k);
    }
    // With one item checked from the start, checkedId does not report -1 for "none".
    items_[0]->setChecked(true);
}

int TRadioGroup::itemIndex() const
{
    return group_->checkedId();
}

void TRadioGroup::setItemIndex(int index)
{
    // Any non-zero index selects item 1, so a masked bit such as 4 can be passed as it is.
    items_[index == 0 ? 0 : 1]->setChecked(true);
}

QRadioButton* TRadioGroup::item(int index) const
{
    return items_[index == 0 ? 0 : 1];
}

void setUpEditorFrame(QDialog* dialog, int width, int height)
{
    // CustomizeWindowHint drops the default title bar buttons, leaving just those listed. Changing
    // flags hides a visible window, so this belongs before the dialog is shown.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFont(QFont(QStringLiteral("Tahoma"), 8));
    dialog->setFixedSize(width, height);
    dialog->setModal(true);
}

EditorButtons makeEditorButtons(QDialog* dialog, int x, int y)
{
    auto* bevel = new QFrame(dialog);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(x, y, 265, 2);

    auto button = [dialog](const char* name, const QString& caption, int left, int top) {
        auto* b = new QPushButton(caption, dialog);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, top, 75, 25);
        return b;
    };
    // The braces evaluate left to right, so the buttons enter the Tab order as they stand on
    // screen. With x = 16 they start at 16, 111 and 206, and the last ends at 281, level with the
    // bevel's right end.
    EditorButtons buttons{
        button("bDefault", QStringLiteral("Сброс"), x, y + 15),
        button("bCancel", QStringLiteral("Отмена"), x + 95, y + 15),
        button("bOK", QStringLiteral("ОК"), x + 190, y + 15),
    };
    buttons.bOK->setDefault(true);
    return buttons;
}

TElementForm::TElementForm(ConfigImage& image, ElementKind kind, const QString& objectName, int width,
                           int height, QWidget* parent)
    : QDialog(parent), image_(image), kind_(kind)
{
    setObjectName(objectName);
    setUpEditorFrame(this, width, height);
}

void TElementForm::addButtons(int x, int y)
{
    const EditorButtons buttons = makeEditorButtons(this, x, y);
    bDefault_ = buttons.bDefault;
    bCancel_ = buttons.bCancel;
    bOK_ = buttons.bOK;
    // Connecting to the base class's slots still reaches the derived handlers, because the call is
    // virtual.
    connect(bOK_, &QPushButton::clicked, this, &TElementForm::bOKClick);
    connect(bCancel_, &QPushButton::clicked, this, &TElementForm::bCancelClick);
    connect(bDefault_, &QPushButton::clicked, this, &TElementForm::bDefaultClick);
}

void TElementForm::loadElement(int index)
{
    // index_ must be set before FormActivate, which reads the image through it.
    index_ = index >= 0 && index < rowCount(kind_) ? index : -1;
    if (index_ < 0)
        return;
    FormActivate();
    // Appending relies on FormActivate having just set a fresh title; otherwise reopening the
    // dialog would add the name again.
    if (!elementName_.isEmpty())
        setWindowTitle(windowTitle() + QStringLiteral(" — ") + elementName_);
    // Every opening starts in the first field, whatever had the focus when the
    // dialog last closed, so that Enter means OK.
    if (QWidget* field = firstField())
        field->setFocus(Qt::OtherFocusReason);
}

QWidget* TElementForm::firstField() const
{
    // The focus chain is a ring, so coming back to the dialog ends the search. isVisibleTo is used
    // because loadElement runs before exec, when isVisible would still be false for the fields.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(this) && (w->focusPolicy() & Qt::TabFocus) &&
            !qobject_cast<QPushButton*>(w))
            return w;
    }
    return nullptr;
}

int TElementForm::editElement(int index)
{
    loadElement(index);
    if (index_ < 0)
        return QDialog::Rejected;
    return exec();
}

void TElementForm::bCancelClick()
{
    reject();
}

void reportInvalidValue()
{
    showMessage(QStringLiteral("Вы ввели некорректное значение. Повторите ввод."),
                QStringLiteral("Неправильное значение"));
}
