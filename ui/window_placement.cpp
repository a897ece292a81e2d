/*
 * Keeps windows within the usable part of their screen. The first functions compute places from
 * rectangles alone; ScreenFit applies them to a live window as an event filter, fitting it at its
 * first showing and at most once more when its frame margins change afterwards.
 */
#include "ui/window_placement.h"

#include <QEvent>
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

QMargins frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    // Each margin is the distance between the frame's edge and the content's; all four are 0 while
    // no frame is known.
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

}  // namespace

QPoint placeOnScreen(const QRect& frame, const QRect& available)
{
    // QRect::right() is the last pixel inside, hence the + 1. On a screen from 0 to 1919, a frame
    // 400 wide at 1800 moves to 1520. One wider than the screen would get a negative x, which the
    // next step raises to the left edge, so the top left corner stays visible.
    int x = std::min(frame.left(), available.right() + 1 - frame.width());
    int y = std::min(frame.top(), available.bottom() + 1 - frame.height());
    return {std::max(x, available.left()), std::max(y, available.top())};
}

QPoint logWindowPlace(const QRect& mainFrame, const QSize& logFrame, const QRect& available)
{
    // The places are tried in order: below the main window, right of it, left of it. If none fits
    // whole, the place below is shifted onto the screen and may cover the main window.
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

QRect availableArea(const QWidget* window)
{
    // The screen under the frame's centre counts; if the centre lies on none, the window's own
    // screen and then the primary one are used.
    const QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void ScreenFit::keep(QWidget* window)
{
    // The filter is a child of the window and is deleted with it.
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
    if (margins.isNull() && !window->testAttribute(Qt::WA_WState_Created)) {
        // Before the first showing the frame is unknown: allow for a title bar.
        const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        margins = QMargins(0, title, 0, 0);
    }
    const QSize room(available.width() - margins.left() - margins.right(),
                     available.height() - margins.top() - margins.bottom());
    const QSize inner = window->size();
    // The minimum size wins over the available room, so a window can remain larger than the
    // screen.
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
        // Only the first showing fits the window; hiding and showing it later leaves it where the
        // user put it.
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
            // Set before fit(), whose own resize and move bring further events here and would
            // otherwise start it again.
            settled_ = true;
            fit(window);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
