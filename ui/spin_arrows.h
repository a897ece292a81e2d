// Up/down arrows bound to a text box, as the editors and the port options use them.
#pragma once

#include <QLineEdit>
#include <QWidget>

class QToolButton;

// Up/down arrows bound to a text box (the buddy). Each step reads the buddy's
// number (keeping the last position when it does not read), moves it by one
// within the range and writes the new number into the buddy. At a limit nothing
// is written. The up and down keys in the buddy step it too.
class TSpinArrows : public QWidget {
    Q_OBJECT
public:
    explicit TSpinArrows(QWidget* parent = nullptr);

    void setBuddy(QLineEdit* buddy);
    void setRange(int min, int max);
    int position() const { return position_; }
    void step(int delta);

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
    QLineEdit* buddy_ = nullptr;
    int min_ = 1;
    int max_ = 255;
    int position_ = 1;
};
