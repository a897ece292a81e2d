/*
 * Geometry is worked out by pure rectangle functions, and two event filters apply the results to
 * live widgets. ScreenFit sits on one window and acts on its first show and on the first frame
 * change after it. DialogGuard sits on the application and, for each dialog shown, runs the same
 * fit and then steers it off the log window. Both take the usable area from availableArea, where
 * an empty rectangle means there is nothing to fit to.
 */
#include "ui/window_placement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace {

bool fits(const QRect& frame, const QRect& available)
{
    return available.contains(frame);
}

// All four margins are zero while no frame is known, and also for a child widget; fit() tells
// these two cases apart.
QMargins frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

}  // namespace

QPoint placeOnScreen(const QRect& frame, const QRect& available)
{
    // QRect::right() is left + width - 1, hence the + 1. With an area of 0..1919, a frame 400 wide
    // at 1800 goes to 1520. One 2000 wide would get -80, which the max below brings back to 0.
    int x = std::min(frame.left(), available.right() + 1 - frame.width());
    int y = std::min(frame.top(), available.bottom() + 1 - frame.height());
    return {std::max(x, available.left()), std::max(y, available.top())};
}

QPoint logWindowPlace(const QRect& mainFrame, const QSize& logFrame, const QRect& available)
{
    const QRect below(QPoint(mainFrame.left(), mainFrame.bottom() + 1), logFrame);
    if (available.isEmpty() || fits(below, available))
        return below.topLeft();
    const QRect right(QPoint(mainFrame.right() + 1, mainFrame.top()), logFrame);
    if (fits(right, available))
        return right.topLeft();
    const QRect left(QPoint(mainFrame.left() - logFrame.width(), mainFrame.top()), logFrame);
    if (fits(left, available))
        return left.topLeft();
    return placeOnScreen(below, available);
}

QPoint dialogPlace(const QRect& dialog, const QRect& log, const QRect& available)
{
    if (!dialog.intersects(log))
        return dialog.topLeft();
    const QPoint candidates[] = {
        {dialog.left(), log.top() - dialog.height()},
        {dialog.left(), log.bottom() + 1},
        {log.left() - dialog.width(), dialog.top()},
        {log.right() + 1, dialog.top()},
    };
    // Sliding can push a candidate back over the log window: one starting at y = -50 above it
    // drops to 0 and may overlap again. So both conditions are tested after the slide.
    for (const QPoint& candidate : candidates) {
        // Slid along the log window's edge onto the screen where needed.
        const QRect moved(candidate, dialog.size());
        const QRect onScreen(placeOnScreen(moved, available), dialog.size());
        if (available.contains(onScreen) && !onScreen.intersects(log))
            return onScreen.topLeft();
    }
    return dialog.topLeft();
}

namespace {

class DialogGuard : public QObject {
public:
    explicit DialogGuard(QWidget* log) : QObject(log), log_(log) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // As an application filter this sees the events of every object, so the type check must
        // come before the cast. Returning false throughout lets each event go on to its receiver.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* dialog = static_cast<QWidget*>(watched);
        if (dialog == log_ || !dialog->isWindow() || !qobject_cast<QDialog*>(dialog))
            return false;
        // After the dialog's own showing has placed it (over its parent).
        QMetaObject::invokeMethod(this, [this, shown = QPointer<QWidget>(dialog)] { place(shown); },
                                  Qt::QueuedConnection);
        return false;
    }

private:
    void place(QWidget* dialog)
    {
        // The call was queued, so the dialog may have been deleted (the QPointer is then null) or
        // hidden by now.
        if (!dialog || !dialog->isVisible())
            return;
        // Fitting comes first because it can change the size and position that the frame read
        // below depends on.
        ScreenFit::fit(dialog);
        if (!log_->isVisible())
            return;
        const QRect frame = dialog->frameGeometry();
        const QPoint place = dialogPlace(frame, log_->frameGeometry(), availableArea(dialog));
        if (place != frame.topLeft())
            dialog->move(dialog->pos() + (place - frame.topLeft()));
    }

    QWidget* log_;
};

}  // namespace

void keepDialogsClearOf(QWidget* log)
{
    qApp->installEventFilter(new DialogGuard(log));
}

QRect availableArea(const QWidget* window)
{
    const QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void ScreenFit::keep(QWidget* window)
{
    window->installEventFilter(new ScreenFit(window));
}

ScreenFit::ScreenFit(QWidget* window) : QObject(window) {}

void ScreenFit::fit(QWidget* window)
{
    const QRect available = availableArea(window);
    if (available.isEmpty())
        return;
    QMargins margins = frameMargins(window);
    if (margins.isNull() && !window->isWindow())
        return;
    // These margins exist only in this calculation; frameGeometry() does not include them, so the
    // frame is built by hand further down.
    if (margins.isNull() && !window->testAttribute(Qt::WA_WState_Created)) {
        // Before the first showing the frame is unknown: allow for a title bar.
        const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        margins = QMargins(0, title, 0, 0);
    }
    const QSize room(available.width() - margins.left() - margins.right(),
                     available.height() - margins.top() - margins.bottom());
    const QSize inner = window->size();
    // The minimum size wins over the room, so the result can still exceed the screen;
    // placeOnScreen then keeps the top-left corner visible.
    const QSize bounded = inner.boundedTo(room).expandedTo(window->minimumSize());
    if (bounded != inner)
        window->resize(bounded);
    const QRect frame(window->pos(), bounded.grownBy(margins));
    const QPoint place = placeOnScreen(frame, available);
    if (place != window->pos())
        window->move(place);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Show:
        // The flag and margins are stored before fit(), whose resize and move can re-enter this
        // filter; with equal margins those events are ignored.
        if (!shown_) {
            shown_ = true;
            margins_ = frameMargins(window);
            fit(window);
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // The window manager's frame arrives after the first showing: fit once more.
        if (shown_ && !settled_ && frameMargins(window) != margins_) {
            settled_ = true;
            fit(window);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
