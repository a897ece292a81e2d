#include "ui/communication_data.h"

#include <QAction>
#include <QEvent>
#include <QTime>
#include <QFont>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cstdlib>

#include "files/file_save.h"
#include "link/file_path.h"
#include "ui/dialogs.h"

namespace {

QFont logFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return font;
}

}  // namespace

TComForm::TComForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("ComForm"));
    setWindowTitle(QStringLiteral("Vintaro tools - обмен данными"));
    setFont(logFont());
    resize(418, 282);

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setFont(logFont());
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    RichEdit1->setFocusPolicy(Qt::ClickFocus);  // skipped by the Tab key
    RichEdit1->setUndoRedoEnabled(false);       // the log keeps no undo history
    RichEdit1->setMaximumBlockCount(maxLogLines);

    // "Caption|Hint", like the main window's commands.
    auto addCommand = [this](const QString& caption, const QString& hint) {
        auto* action = new QAction(caption, this);
        action->setToolTip(hint.section(u'|', 0, 0));
        action->setStatusTip(hint.section(u'|', 1));
        RichEdit1->addAction(action);
        return action;
    };
    LogSave = addCommand(QStringLiteral("&Сохранить журнал…"), QStringLiteral("Save log|Save the log to a text file"));
    LogSave->setObjectName(QStringLiteral("LogSave"));
    LogClear = addCommand(QStringLiteral("&Очистить"), QStringLiteral("Clear log|Remove every line of the log"));
    LogClear->setObjectName(QStringLiteral("LogClear"));
    LogTimeStamps = addCommand(QStringLiteral("&Время строк"),
                               QStringLiteral("Time stamps|Show the time of every new line of the log"));
    LogTimeStamps->setObjectName(QStringLiteral("LogTimeStamps"));
    LogTimeStamps->setCheckable(true);
    LogTimeStamps->setChecked(timeStamps_);
    RichEdit1->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(LogSave, &QAction::triggered, this, [this] { saveLog(); });
    connect(LogClear, &QAction::triggered, this, &TComForm::clearLog);
    connect(LogTimeStamps, &QAction::toggled, this, &TComForm::setTimeStamps);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(RichEdit1);
}

void TComForm::setMainWindow(QWidget* mainWindow)
{
    mainWindow_ = mainWindow;
}

void TComForm::appendLine(const QString& text, LogColour colour)
{
    QTextDocument* doc = RichEdit1->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    if (colour == LogColour::navy)
        format.setForeground(QColor(0, 0, 128));
    else if (colour == LogColour::maroon)
        format.setForeground(QColor(128, 0, 0));
    const bool empty = doc->blockCount() == 1 && doc->firstBlock().length() <= 1;
    cursor.beginEditBlock();  // one change, one layout of the new line
    if (!empty)
        cursor.insertBlock(QTextBlockFormat(), format);
    cursor.insertText(timeStamps_ ? QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz ")) + text : text,
                      format);
    cursor.endEditBlock();
    QScrollBar* bar = RichEdit1->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TComForm::setTimeStamps(bool on)
{
    timeStamps_ = on;
    if (LogTimeStamps->isChecked() != on)
        LogTimeStamps->setChecked(on);
}

void TComForm::clearLog()
{
    RichEdit1->clear();
}

bool TComForm::saveLog()
{
    FileDialogRequest request;
    request.owner = this;
    request.filter = QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)");
    request.defaultSuffix = QStringLiteral("txt");
    const QString name = dialogs().getSaveFileName(request);
    if (name.isEmpty())
        return false;
    // Not QSaveFile: with Qt 6.4 its commit() can succeed after a failed write (a full disk).
    const QByteArray text = RichEdit1->toPlainText().toUtf8() + '\n';
    const SaveResult saved = saveFileContents(filePathOf(name), std::string_view(text.constData(), text.size()));
    if (!saved) {
        showMessage(QStringLiteral("Не удалось записать файл \"%1\": %2.")
                        .arg(name, QString::fromLocal8Bit(saved.error.message())),
                    QStringLiteral("Ошибка"), BoxIcon::warning, this);
        return false;
    }
    return true;
}

void TComForm::PositionForm(const QRect& mainFrame)
{
    move(mainFrame.left(), mainFrame.top() + mainFrame.height());
}

void TComForm::followMainWindow(const QRect& mainFrame)
{
    const int dockTop = mainFrame.top() + mainFrame.height();
    if (std::abs(x() - mainFrame.left()) < 10 && std::abs(y() - dockTop) < 10)
        move(mainFrame.left(), dockTop);
}

void TComForm::ViewDataExchangeExecute()
{
    show();
    raise();
    activateWindow();
}

bool TComForm::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && mainWindow_)
        PositionForm(mainWindow_->frameGeometry());
    return QWidget::event(e);
}

void followMainWindow(TComForm* log, const QRect& mainFrame)
{
    if (log)
        log->followMainWindow(mainFrame);
}
