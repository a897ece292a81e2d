// The exchange log window "Vintaro tools - обмен данными": every request and reply
// as hexadecimal bytes, requests navy, good replies maroon, each after its time
// (hh:mm:ss.zzz, a toggle). It keeps the last maxLogLines lines compactly (LogView
// lays out only those in sight), can be saved and cleared, keeps the frames
// exchanged for a capture file, and keeps itself docked below the main window.
#pragma once

#include "link/exchange_engine.h"
#include "link/frame_capture.h"
#include "ui/log_view.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

class QAction;

// Lines the log keeps; the oldest go first.
constexpr int maxLogLines = 100000;

class TComForm : public QWidget {
    Q_OBJECT
public:
    explicit TComForm(QWidget* parent = nullptr);
    ~TComForm() override;

    // The window it docks below (its frame geometry is used); may be null.
    void setMainWindow(QWidget* mainWindow);

    // Appends one line at the end, in constant time, and scrolls to the bottom.
    void appendLine(const QString& text, LogColour colour);

    // Lines start with their time, "hh:mm:ss.zzz " (on at start).
    void setTimeStamps(bool on);
    bool timeStamps() const { return timeStamps_; }
    // "Сохранить журнал…": the log as a UTF-8 text file, through dialogs();
    // returns whether it was written.
    bool saveLog();
    // "Сохранить захват…": every frame exchanged since start or the last clear, as
    // pcapng (Wireshark, tshark) or JSON lines (*.jsonl), through dialogs(); returns
    // whether it was written.
    bool saveCapture();
    // "Очистить": the lines and the capture.
    void clearLog();
    // The frames exchanged while the window lives (the process's frame tap).
    const FrameRecorder& capture() const { return capture_; }

    // The log's own commands, also in its context menu.
    QAction* LogCopy = nullptr;       // "Копировать": the selected lines
    QAction* LogSelectAll = nullptr;  // "Выделить все"
    QAction* LogSave = nullptr;
    QAction* LogSaveCapture = nullptr;
    QAction* LogClear = nullptr;
    QAction* LogTimeStamps = nullptr;

    // Puts the window at its docked place for `mainFrame` (the main window's outer
    // rectangle): directly below it, left-aligned, where that fits on the screen,
    // else beside it or over its lower part (logWindowPlace).
    void PositionForm(const QRect& mainFrame);
    // After the main window has moved to `mainFrame`: follows it only when this
    // window's left edge and top edge are each within 9 pixels of the docked place.
    void followMainWindow(const QRect& mainFrame);
    // The user has moved the window away from where it was last placed (by 10
    // pixels or more); becoming active then leaves it where it is.
    bool movedByUser() const;

    // ViewDataExchangeExecute: shows the window without making it modal.
    void ViewDataExchangeExecute();

    LogView* RichEdit1;

protected:
    bool event(QEvent* e) override;

private:
    QPoint dockedPlace(const QRect& mainFrame) const;
    void placeAt(const QPoint& place);

    QPointer<QWidget> mainWindow_;
    std::optional<QPoint> placedAt_;  // where PositionForm or followMainWindow last put it
    bool timeStamps_ = true;
    FrameRecorder capture_{maxLogLines};  // as many frames as the log keeps lines
};

// Docks `log` (may be null) after the main window moved: log->followMainWindow.
void followMainWindow(TComForm* log, const QRect& mainFrame);
