// One command line of an element editor: the command list, the parameter box
// and the up/down arrows beside it, bound to one CommandSlot.
#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>

#include "model/config_image.h"

class QComboBox;
class QLineEdit;
class QWidget;
class TUpDown;

class CommandSelector : public QObject {
    Q_OBJECT
public:
    // Creates ComboBox<line>, Edit<line> and UpDown<line> on parent: the list at
    // selectorPos, the box at (boxX, selectorPos.y()), the arrows at (spinX, ...).
    CommandSelector(QWidget* parent, int line, QPoint selectorPos, int boxX, int spinX);

    // The list's 58 captions, in catalogue order.
    static const QStringList& captions();

    // Shows the slot: loadSelection, then the selection-change step.
    void load(CommandSlot slot);
    // The first two steps of load: selection from the code (no change step), then
    // the parameter text N, which runs the parameter-change step (clamp).
    void loadSelection(CommandSlot slot);

    // Stores the selected code into slot, then converts the parameter text. When the
    // text is not a whole number the failure is reported, slot keeps its old
    // parameter and false is returned (the caller writes the code and ends there).
    // Otherwise storeParameter does the rest and true is returned.
    bool store(CommandSlot& slot);
    // Strict conversion of the parameter text; reports a failure.
    bool parameterValue(int& n);
    // Code of the selected entry, and N when 1 <= n <= its maximum; otherwise N = 1
    // and the range message.
    void storeWith(CommandSlot& slot, int n);

    // Selects "---" and puts "1" in the box; tooltip and enabled state stay.
    void reset();

    int selection() const;

    QComboBox* comboBox() const { return combo_; }
    QLineEdit* edit() const { return edit_; }
    TUpDown* upDown() const { return upDown_; }

public slots:
    // Selection-change step: tooltip, enabled state of the box, then the clamp.
    void ComboBoxChange();
    // Parameter-change step: lowers N to the selected entry's maximum.
    void EditChange();

private:
    QComboBox* combo_;
    QLineEdit* edit_;
    TUpDown* upDown_;
};
