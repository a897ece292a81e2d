/*
 * Steps the number in a text box by arrow buttons or the up and down keys; both ways end in
 * step(). The text box is the main source of the number, and position_ is what remains when its
 * text does not read as one.
 */
#include "ui/spin_arrows.h"

#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>

#include "ui/dialogs.h"

TSpinArrows::TSpinArrows(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    up_->setObjectName(QStringLiteral("up"));
    down_->setObjectName(QStringLiteral("down"));
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(up_, &QToolButton::clicked, this, [this] { step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

void TSpinArrows::setBuddy(QLineEdit* buddy)
{
    if (buddy_)
        buddy_->removeEventFilter(this);
    buddy_ = buddy;
    if (buddy_)
        buddy_->installEventFilter(this);
}

void TSpinArrows::setRange(int min, int max)
{
    min_ = min;
    // A maximum below the minimum is raised to it, as std::clamp needs ordered limits: (5, 2)
    // becomes 5 to 5.
    max_ = std::max(min, max);
    position_ = std::clamp(position_, min_, max_);
}

void TSpinArrows::step(int delta)
{
    int shown = 0;
    // A number outside the range is pulled in before the step: with 1 to 255, "300" stepped down
    // gives 254.
    if (buddy_ && strToIntStrict(buddy_->text(), shown))
        position_ = std::clamp(shown, min_, max_);
    const int next = std::clamp(position_ + delta, min_, max_);
    if (next == position_)
        return;
    position_ = next;
    if (buddy_)
        buddy_->setText(QString::number(position_));
}

bool TSpinArrows::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == buddy_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            step(key->key() == Qt::Key_Up ? 1 : -1);
            // The key is consumed, so the text box does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TSpinArrows::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
    down_->setGeometry(0, half, width(), height() - half);
}
