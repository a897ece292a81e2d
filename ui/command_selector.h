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
class TSpinArrows;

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

    // store writes into image register reg, a CommandSlot, step by step: the
    // selected code first (the old parameter byte kept), then the parameter text is
    // converted; when it is not a whole number the failure is reported and false
    // returned (the caller ends there). Otherwise storeWith does the rest.
    bool store(ConfigImage& image, int reg);
    // Strict conversion of the parameter text; reports a failure.
    bool parameterValue(int& n);
    // Writes the selected code and N into register reg when 1 <= n <= the entry's
    // maximum; otherwise writes N = 1 and then shows the range message.
    void storeWith(ConfigImage& image, int reg, int n);

    // Selects "---" and puts "1" in the box; tooltip and enabled state stay.
    void reset();

    int selection() const;

    QComboBox* comboBox() const { return combo_; }
    QLineEdit* edit() const { return edit_; }
    TSpinArrows* upDown() const { return upDown_; }

public slots:
    // Selection-change step: tooltip, enabled state of the box, then the clamp.
    void ComboBoxChange();
    // Parameter-change step: lowers N to the selected entry's maximum.
    void EditChange();

private:
    QComboBox* combo_;
    QLineEdit* edit_;
    TSpinArrows* upDown_;
};
