// Where the windows go on small and scaled screens: the main window and the log
// window each lie whole on the screen's available area, the log window docked
// below the main window where it fits there.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

// Where a window with outer rectangle `frame` goes so that all of it lies on the
// screen area `available`: moved in as little as possible, its top-left corner
// kept on the screen when it is larger.
QPoint placeOnScreen(const QRect& frame, const QRect& available);

// The log window's place for a main window with outer rectangle `mainFrame`: directly
// below it, left-aligned, when it fits on `available`; else beside it (right, then
// left), top-aligned; else over the lower part of the main window, moved onto the screen.
QPoint logWindowPlace(const QRect& mainFrame, const QSize& logFrame, const QRect& available);

// Where a dialog with outer rectangle `dialog` goes so that it does not lie over the log
// window's `log`: where it is when they do not meet; else just above, below, left or right of
// the log window (the first of these that lies on `available`); else where it is (it is
// stacked above the log window then).
QPoint dialogPlace(const QRect& dialog, const QRect& log, const QRect& available);

// Every dialog of the program (editors, settings, boxes, file dialogs, the print preview), when
// it is shown: shrunk and moved whole onto its screen, and moved off the log window `log` where
// the screen has room. Installed once on the application; owned by `log`.
void keepDialogsClearOf(QWidget* log);

// The available area of the screen `window` is on (its centre's screen; the primary
// screen when it is on none); empty without screens.
QRect availableArea(const QWidget* window);

// Keeps a top-level window whole on its screen's available area: when it is shown and
// once more when the window manager's frame becomes known, it is shrunk (not below its
// minimum size) and moved in as little as needed. Later moves are the user's.
class ScreenFit : public QObject {
    Q_OBJECT
public:
    // Watches `window`; owned by it.
    static void keep(QWidget* window);
    // Fits `window` now.
    static void fit(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScreenFit(QWidget* window);
    QMargins margins_;   // the frame margins it was last fitted with
    bool shown_ = false;
    bool settled_ = false;  // fitted with the window manager's frame
};
