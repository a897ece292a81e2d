// The exchange log window "Vintaro tools - обмен данными": every request and reply
// as hexadecimal bytes, requests navy, good replies maroon. It grows for the whole
// run and keeps itself docked below the main window.
#pragma once

#include "link/exchange_engine.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

class QPlainTextEdit;

class TComForm : public QWidget {
    Q_OBJECT
public:
    explicit TComForm(QWidget* parent = nullptr);

    // The window it docks below (its frame geometry is used); may be null.
    void setMainWindow(QWidget* mainWindow);

    // Appends one line at the end, in constant time, and scrolls to the bottom.
    void appendLine(const QString& text, LogColour colour);

    // Puts the window directly below `mainFrame` (the main window's outer
    // rectangle), left-aligned with it.
    void PositionForm(const QRect& mainFrame);
    // After the main window has moved to `mainFrame`: follows it only when this
    // window's left edge and top edge are each within 9 pixels of the docked place.
    void followMainWindow(const QRect& mainFrame);

    // ViewDataExchangeExecute: shows the window without making it modal.
    void ViewDataExchangeExecute();

    QPlainTextEdit* RichEdit1;

protected:
    bool event(QEvent* e) override;

private:
    QPointer<QWidget> mainWindow_;
};

// Docks `log` (may be null) after the main window moved: log->followMainWindow.
void followMainWindow(TComForm* log, const QRect& mainFrame);
