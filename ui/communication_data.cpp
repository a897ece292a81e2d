/*
 * Builds the log window, routes its commands and decides where it sits relative to the main
 * window. Lines go to the log view, while frames reach the recorder through the process-wide frame
 * tap, which this window claims on construction and gives up on destruction. Docking rests on the
 * remembered last placement: comparing it with the present position tells whether the user has
 * moved the window, and activation docks it again only if not.
 */
#include "ui/communication_data.h"

#include <QAction>
#include <QEvent>
#include <QTime>
#include <QFont>
#include <QVBoxLayout>

#include <cstdlib>

#include "ui/action_tips.h"
#include "ui/dialogs.h"
#include "ui/window_placement.h"

namespace {

QFont logFont()
{
    // The size is in pixels, so it doesn't follow the screen's font resolution as a point size
    // would.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}

}  // namespace

// Owned by the main window: it stays above that one, but not above the program's dialogs.
TComForm::TComForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ComForm"));
    setWindowTitle(QStringLiteral("Vintaro tools - обмен данными"));
    setFont(logFont());
    resize(418, 282);

    RichEdit1 = new LogView(maxLogLines, this);  // lines wrap at its width
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setFont(logFont());
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setFocusPolicy(Qt::ClickFocus);  // skipped by the Tab key

    // "Caption|Hint", like the main window's commands.
    auto addCommand = [this](const QString& caption, const QString& hint) {
        auto* action = new QAction(caption, this);
        // The part before the bar becomes the tooltip and the rest the status tip: "Clear
        // log|Remove every line of the log" splits into "Clear log" and the longer sentence. A
        // lone "|" leaves both empty.
        action->setToolTip(hint.section(u'|', 0, 0));
        action->setStatusTip(hint.section(u'|', 1));
        RichEdit1->addAction(action);
        return action;
    };
    LogCopy = addCommand(QStringLiteral("&Копировать"), QStringLiteral("|"));
    LogCopy->setObjectName(QStringLiteral("LogCopy"));
    // Nothing is selected at start; copyAvailable switches the command from here on.
    LogCopy->setEnabled(false);
    LogSelectAll = addCommand(QStringLiteral("Выделить &все"), QStringLiteral("|"));
    LogSelectAll->setObjectName(QStringLiteral("LogSelectAll"));
    connect(LogCopy, &QAction::triggered, RichEdit1, &LogView::copy);
    connect(LogSelectAll, &QAction::triggered, RichEdit1, &LogView::selectAll);
    connect(RichEdit1, &LogView::copyAvailable, LogCopy, &QAction::setEnabled);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    RichEdit1->addAction(separator);
    LogSave = addCommand(QStringLiteral("&Сохранить журнал…"), QStringLiteral("Save log|Save the log to a text file"));
    LogSave->setObjectName(QStringLiteral("LogSave"));
    LogSaveCapture = addCommand(QStringLiteral("Сохранить &захват…"),
                                QStringLiteral("Save capture|Save the frames exchanged for Wireshark"));
    LogSaveCapture->setObjectName(QStringLiteral("LogSaveCapture"));
    LogClear = addCommand(QStringLiteral("&Очистить"), QStringLiteral("Clear log|Remove every line of the log"));
    LogClear->setObjectName(QStringLiteral("LogClear"));
    LogTimeStamps = addCommand(QStringLiteral("&Время строк"),
                               QStringLiteral("Time stamps|Show the time of every new line of the log"));
    LogTimeStamps->setObjectName(QStringLiteral("LogTimeStamps"));
    LogTimeStamps->setCheckable(true);
    // Set before toggled is connected, so this initial tick doesn't call setTimeStamps.
    LogTimeStamps->setChecked(timeStamps_);
    // The context menu is made of the actions added to the view, in the order they were added.
    RichEdit1->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Must come after the object names are set, since the tips are found by name; they replace the
    // hints given above.
    applyActionTips(this);
    connect(LogSave, &QAction::triggered, this, [this] { saveLog(); });
    connect(LogSaveCapture, &QAction::triggered, this, [this] { saveCapture(); });
    connect(LogClear, &QAction::triggered, this, &TComForm::clearLog);
    // The tap holds a pointer to a member of this window, so it must not outlive it; see the
    // destructor.
    setFrameTap(&capture_);
    connect(LogTimeStamps, &QAction::toggled, this, &TComForm::setTimeStamps);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(RichEdit1);
}

TComForm::~TComForm()
{
    // Released only while it is still this window's recorder, so that a tap installed later by
    // someone else stays in place.
    if (frameTap() == &capture_)
        setFrameTap(nullptr);
}

void TComForm::setMainWindow(QWidget* mainWindow)
{
    mainWindow_ = mainWindow;
}

void TComForm::appendLine(const QString& text, LogColour colour)
{
    // The time is passed as milliseconds since midnight, 01:02:03.004 being 3723004; -1 stands for
    // a line without time.
    RichEdit1->appendLine(text, colour, timeStamps_ ? QTime::currentTime().msecsSinceStartOfDay() : -1);
}

void TComForm::setTimeStamps(bool on)
{
    timeStamps_ = on;
    // Keeps the menu tick in step when the call comes from code. Ticking emits toggled and enters
    // this method again with the same value, where the test fails and the round ends.
    if (LogTimeStamps->isChecked() != on)
        LogTimeStamps->setChecked(on);
}

void TComForm::clearLog()
{
    RichEdit1->clear();
    capture_.clear();
}

bool TComForm::saveLog()
{
    const QString name =
        askSaveFileName(this, QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"), QStringLiteral("txt"));
    // An empty name means that no file was chosen, so nothing is written.
    if (name.isEmpty())
        return false;
    // Not QSaveFile: with Qt 6.4 its commit() can succeed after a failed write (a full disk).
    const QByteArray text = RichEdit1->toPlainText().toUtf8() + '\n';
    // The view passed on points into the local byte array, which has to live until the call
    // returns.
    return saveFileTellingWhy(name, std::string_view(text.constData(), text.size()), this);
}

bool TComForm::saveCapture()
{
    const QString name = askSaveFileName(
        this, QStringLiteral("Захват pcapng (*.pcapng);;JSON-строки (*.jsonl);;Все файлы (*)"), QStringLiteral("pcapng"));
    // The file name alone decides the capture format, and without a name the capture isn't put
    // together at all.
    return !name.isEmpty() && saveFileTellingWhy(name, capture_.contents(captureFormatOf(name)), this);
}

QPoint TComForm::dockedPlace(const QRect& mainFrame) const
{
    // The screen is that of the main window if there is one; the guarded pointer turns null when
    // that window is destroyed, and this window's own screen then serves.
    const QWidget* screenOf = mainWindow_ ? mainWindow_.data() : this;
    return logWindowPlace(mainFrame, frameGeometry().size(), availableArea(screenOf));
}

void TComForm::placeAt(const QPoint& place)
{
    move(place);
    // Remembers the position reported after the move, not the one asked for, as movedByUser
    // compares against pos() too.
    placedAt_ = pos();
}

void TComForm::PositionForm(const QRect& mainFrame)
{
    placeAt(dockedPlace(mainFrame));
}

void TComForm::followMainWindow(const QRect& mainFrame)
{
    const QPoint docked = dockedPlace(mainFrame);
    // With the docked place at (100, 500), a window at (109, 491) is moved there and one at (110,
    // 500) is left alone. A window left behind keeps its old placedAt_, so it doesn't count as
    // moved by the user for that reason and docks on its next activation.
    if (std::abs(x() - docked.x()) < 10 && std::abs(y() - docked.y()) < 10)
        placeAt(docked);
}

bool TComForm::movedByUser() const
{
    // False until the window has been placed once, so the first activation with a main window set
    // docks it.
    return placedAt_ && (std::abs(x() - placedAt_->x()) >= 10 || std::abs(y() - placedAt_->y()) >= 10);
}

void TComForm::ViewDataExchangeExecute()
{
    show();
    raise();
    // Activation arrives in event(), which may then dock the window.
    activateWindow();
}

bool TComForm::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && mainWindow_ && !movedByUser())
        PositionForm(mainWindow_->frameGeometry());
    return QWidget::event(e);
}

void followMainWindow(TComForm* log, const QRect& mainFrame)
{
    if (log)
        log->followMainWindow(mainFrame);
}
