/*
 * Shows a plant's terminals in a table and runs checks, backups, writes and scans on its lines.
 * openPlant loads the plant and its kept states; startRun hands work to runner_, whose signals
 * bring each outcome to terminalFinished and end in runFinished. A table row, an entry of
 * filePrints_ and a terminal number in an outcome are the same index into plant_.terminals, and
 * lineProgress follows plant_.lines. So the plant must not be replaced during a run or a scan, and
 * openPlant refuses while running() is true.
 */
#include "ui/plant_form.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "files/config_file.h"
#include "files/file_save.h"
#include "link/file_path.h"
#include "link/write_journal.h"
#include "ui/compare_form.h"
#include "ui/dialogs.h"
#include "ui/journal_form.h"
#include "ui/main_form.h"
#include "ui/passport_print.h"

namespace {

// A time that was never set is invalid and shows as a dash; others are shown in local time.
QString timeText(const QDateTime& time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("—");
}

// "Весы 2 (Линия 1, терминал 2)"
QString terminalTitle(const PlantTerminal& t)
{
    const QString where = QStringLiteral("%1, терминал %2").arg(t.line).arg(t.number);
    // Without a name the place stands alone, as in "Линия 1, терминал 2".
    return t.name.isEmpty() ? where : QStringLiteral("%1 (%2)").arg(t.name, where);
}

// The number of differing elements goes along, so the text can depend on it.
QString stateTextOf(const PlantTerminalState& state)
{
    return plantStateText(state.state, static_cast<int>(state.differing.size()));
}

}  // namespace

// Builds the whole report as one HTML text. filePrints must be in the order of plant.terminals; a
// missing entry gives an empty cell. Names, paths and states are escaped, since a "<" in a
// terminal's name would otherwise be taken for markup.
QString plantReportHtml(const Plant& plant, const PlantStates& states, const QStringList& filePrints)
{
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Участок %1</title></head><body>")
                       .arg(plant.name.toHtmlEscaped());
    html += QStringLiteral("<h1>Участок: %1</h1><p>Файл участка: %2<br>Дата: %3</p>")
                .arg(plant.name.toHtmlEscaped(), QDir::toNativeSeparators(plant.path).toHtmlEscaped(),
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr><th>Линия</th><th>Номер</th>"
                           "<th>Название</th><th>Файл</th><th>Отпечаток файла</th><th>Отпечаток терминала</th>"
                           "<th>Состояние</th><th>Проверен</th><th>Резервная копия</th></tr>");
    // Gathered in the same pass as the table, so the list under it names the terminals in table
    // order.
    QString differing;
    for (std::size_t k = 0; k < plant.terminals.size(); ++k) {
        const PlantTerminal& t = plant.terminals[k];
        // For a terminal without a kept state value() returns a default one, which shows dashes
        // for the fingerprint and both times.
        const PlantTerminalState state = states.value(Plant::terminalKey(t));
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td>"
                               "<td>%8</td><td>%9</td></tr>")
                    .arg(t.line.toHtmlEscaped())
                    .arg(t.number)
                    .arg(t.name.toHtmlEscaped(), t.file.toHtmlEscaped(),
                         filePrints.value(static_cast<int>(k)).toHtmlEscaped(),
                         (state.terminalFingerprint.isEmpty() ? QStringLiteral("—") : state.terminalFingerprint).toHtmlEscaped(),
                         stateTextOf(state).toHtmlEscaped(), timeText(state.checked), timeText(state.backedUp));
        if (state.state == PlantState::differs)
            differing += QStringLiteral("<li>%1: %2</li>")
                             .arg(terminalTitle(t).toHtmlEscaped(), state.differing.join(QStringLiteral(", ")).toHtmlEscaped());
    }
    html += QStringLiteral("</table>");
    // The heading is left out when no terminal differs.
    if (!differing.isEmpty())
        html += QStringLiteral("<h2>Отличающиеся элементы</h2><ul>%1</ul>").arg(differing);
    return html + QStringLiteral("</body></html>");
}

TPlantForm::TPlantForm(TMainForm* main) : QMainWindow(main, Qt::Window), main_(main)
{
    setWindowTitle(QStringLiteral("Участок"));
    resize(1000, 460);
    ListView1 = new QTableWidget(0, columnCount, this);
    ListView1->setHorizontalHeaderLabels({QStringLiteral("Линия"), QStringLiteral("Номер"), QStringLiteral("Название"),
                                          QStringLiteral("Файл"), QStringLiteral("Отпечаток файла"),
                                          QStringLiteral("Отпечаток терминала"), QStringLiteral("Состояние"),
                                          QStringLiteral("Проверен"), QStringLiteral("Резервная копия")});
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->verticalHeader()->hide();
    ListView1->horizontalHeader()->setStretchLastSection(true);

    // Ties each toolbar action to its member, object name, caption and handler, so a new command
    // needs a single row.
    struct ActionRow {
        QAction** action;
        const char* name;
        QString caption;
        void (TPlantForm::*handler)();
    };
    // The order here is the order of the buttons. The members must be filled before updateActions
    // runs at the end of the constructor, as it uses them.
    const ActionRow rows[] = {
        {&FindTerminals, "FindTerminals", QStringLiteral("Найти терминалы"), &TPlantForm::FindTerminalsExecute},
        {&CheckAll, "CheckAll", QStringLiteral("Проверить все"), &TPlantForm::CheckAllExecute},
        {&BackupAll, "BackupAll", QStringLiteral("Резервная копия всех"), &TPlantForm::BackupAllExecute},
        {&StopRun, "StopRun", QStringLiteral("Остановить"), &TPlantForm::StopRunExecute},
        {&OpenFile, "OpenFile", QStringLiteral("Открыть"), &TPlantForm::OpenFileExecute},
        {&WriteTerminal, "WriteTerminal", QStringLiteral("Записать"), &TPlantForm::WriteTerminalExecute},
        {&CompareTerminal, "CompareTerminal", QStringLiteral("Сравнить"), &TPlantForm::CompareTerminalExecute},
        {&Report, "Report", QStringLiteral("Отчёт"), &TPlantForm::ReportExecute},
        {&JournalView, "JournalView", QStringLiteral("Журнал записей"), &TPlantForm::JournalViewExecute},
    };
    QToolBar* bar = addToolBar(QStringLiteral("Участок"));
    bar->setObjectName(QStringLiteral("PlantToolBar"));
    for (const ActionRow& row : rows) {
        *row.action = new QAction(row.caption, this);
        (*row.action)->setObjectName(QString::fromLatin1(row.name));
        connect(*row.action, &QAction::triggered, this, row.handler);
        bar->addAction(*row.action);
    }
    connect(ListView1, &QTableWidget::itemSelectionChanged, this, &TPlantForm::updateActions);
    // The slot takes no row: it opens the selected terminal, and the double click has selected the
    // clicked row.
    connect(ListView1, &QTableWidget::cellDoubleClicked, this, &TPlantForm::OpenFileExecute);

    progressArea_ = new QWidget(this);
    progressLayout_ = new QVBoxLayout(progressArea_);
    progressLayout_->setContentsMargins(0, 0, 0, 0);
    statusLabel = new QLabel(this);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(ListView1);
    layout->addWidget(progressArea_);
    layout->addWidget(statusLabel);
    setCentralWidget(central);

    connect(&runner_, &PlantRunner::terminalFinished, this, &TPlantForm::terminalFinished);
    connect(&runner_, &PlantRunner::finished, this, &TPlantForm::runFinished);
    // A line with nothing to do reports a total of 0. A range of 0 to 0 would make Qt show an
    // endless busy bar, so it becomes 0 to 1 with the value 1, a full bar.
    connect(&runner_, &PlantRunner::lineProgress, this, [this](int line, int done, int total) {
        if (line < 0 || line >= static_cast<int>(lineProgress.size()))
            return;
        lineProgress[line]->setRange(0, std::max(total, 1));
        lineProgress[line]->setValue(total == 0 ? 1 : done);
    });
    // Several lines share the main window's log, so each text is prefixed with its line's name.
    connect(&runner_, &PlantRunner::logLine, this, [this](int line, const QString& text, LogColour colour) {
        main_->appendLog(plant_.lines[line].name + QStringLiteral(": ") + text, colour);
    });
    updateActions();
}

TPlantForm::~TPlantForm() = default;

// Loads a plant and shows the window. Returns false, with the plant opened before left as it was,
// when an exchange is running or the file can't be read.
bool TPlantForm::openPlant(const QString& path)
{
    if (running()) {
        showMessage(QStringLiteral("Невозможно открыть участок, пока идёт обмен с его терминалами"),
                    QStringLiteral("Ошибка"), BoxIcon::warning, this);
        return false;
    }
    // Read into a local first, so that a failed read doesn't touch plant_.
    Plant plant;
    QString error;
    if (!readPlant(path, plant, error)) {
        showMessage(QStringLiteral("Файл участка не прочитан:\n%1").arg(error), QStringLiteral("Ошибка"),
                    BoxIcon::warning, this);
        return false;
    }
    plant_ = plant;
    // States are kept apart from the plant file and looked up by terminal key, not by row, so they
    // don't depend on the order of the terminals.
    states_ = readPlantStates(plantStatePath(plant_.path));
    // From here until the window closes the main window has this plant's journal too; closeEvent
    // takes it back.
    main_->setPlantJournal(plantJournalPath(plant_.path));
    setWindowTitle(QStringLiteral("Участок: %1").arg(plant_.name));
    // Deleting a bar also takes it out of the layout. The new bars are pushed in the order of
    // plant_.lines, because the progress handlers find them by line index.
    for (QProgressBar* bar : lineProgress)
        delete bar;
    lineProgress.clear();
    for (const PlantLine& line : plant_.lines) {
        auto* bar = new QProgressBar(progressArea_);
        bar->setFormat(line.name + QStringLiteral(": %v из %m"));
        bar->setRange(0, 1);
        bar->setValue(0);
        progressLayout_->addWidget(bar);
        lineProgress.push_back(bar);
    }
    fillRows();
    statusLabel->setText(QDir::toNativeSeparators(plant_.path));
    show();
    raise();
    activateWindow();
    return true;
}

// The journals that matter for a plant's terminals. The same pair is asked before a write and
// written after it, so the two must not drift apart.
QStringList TPlantForm::journals() const
{
    return {defaultJournalPath(), plantJournalPath(plant_.path)};
}

// Only the journal is released. plant_ and states_ stay, and openPlant sets the journal again.
void TPlantForm::closeEvent(QCloseEvent* event)
{
    // The main window's writes go to the plant's journal while the plant is open.
    main_->setPlantJournal(QString());
    QMainWindow::closeEvent(event);
}

// Rebuilds the table and rereads every configuration file of the plant. Fingerprints are cached in
// filePrints_, so a later refreshRow for an outcome needs no file access.
void TPlantForm::fillRows()
{
    filePrints_.clear();
    ListView1->setRowCount(static_cast<int>(plant_.terminals.size()));
    for (std::size_t k = 0; k < plant_.terminals.size(); ++k) {
        ConfigImage image;
        const LoadResult loaded = loadConfigFile(filePathOf(plant_.filePath(plant_.terminals[k])), image);
        // The column also carries the reason for a missing fingerprint, so a lost file can be told
        // from an unreadable one.
        filePrints_ << (loaded == LoadResult::read ? fingerprintOf(image)
                        : loaded == LoadResult::missing ? QStringLiteral("нет файла")
                                                        : QStringLiteral("не читается"));
        // Must follow the append above, as refreshRow takes the fingerprint from filePrints_ by
        // this index.
        refreshRow(static_cast<int>(k));
    }
    ListView1->resizeColumnsToContents();
    updateActions();
}

// Rewrites one row from plant_, states_ and filePrints_, and is used both for filling the table
// and after each outcome.
void TPlantForm::refreshRow(int terminal)
{
    const PlantTerminal& t = plant_.terminals[terminal];
    const PlantTerminalState state = states_.value(Plant::terminalKey(t));
    QString stateText = stateTextOf(state);
    // The order must match the column constants and the header labels, since the loop below uses
    // the column as index.
    const QStringList cells{t.line,
                            QString::number(t.number),
                            t.name,
                            t.file,
                            filePrints_.value(terminal),
                            state.terminalFingerprint.isEmpty() ? QStringLiteral("—") : state.terminalFingerprint,
                            stateText,
                            timeText(state.checked),
                            timeText(state.backedUp)};
    for (int column = 0; column < columnCount; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        if (column == cState && !state.error.isEmpty())
            item->setToolTip(state.error);
        // Comes after the error tip and replaces it: for a differing terminal the names of the
        // elements are what the user looks for.
        if (column == cState && state.state == PlantState::differs)
            item->setToolTip(state.differing.join(QStringLiteral(", ")));
        if (column == cBackedUp && !state.backupFile.isEmpty())
            item->setToolTip(QDir::toNativeSeparators(state.backupFile));
        // The table owns the item and deletes the one it replaces.
        ListView1->setItem(terminal, column, item);
    }
}

// The selected row, which is also the index in plant_.terminals, or -1 without a selection.
int TPlantForm::selectedTerminal() const
{
    const QList<QTableWidgetSelectionRange> ranges = ListView1->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

// An index outside the table, such as -1, just clears the selection.
void TPlantForm::selectTerminal(int terminal)
{
    ListView1->clearSelection();
    if (terminal >= 0 && terminal < ListView1->rowCount())
        ListView1->selectRow(terminal);
}

// Must be called whenever the selection, the plant or running() changes, as nothing else enables
// the actions.
void TPlantForm::updateActions()
{
    const bool busy = running();
    const bool one = selectedTerminal() >= 0;
    const bool any = !plant_.terminals.empty();
    FindTerminals->setEnabled(!busy && !plant_.lines.empty());
    CheckAll->setEnabled(!busy && any);
    BackupAll->setEnabled(!busy && any);
    StopRun->setEnabled(busy);
    // Opening a file and the report below use no line, so they stay available during a run.
    OpenFile->setEnabled(one);
    WriteTerminal->setEnabled(!busy && one);
    CompareTerminal->setEnabled(!busy && one);
    Report->setEnabled(any);
    JournalView->setEnabled(!plant_.path.isEmpty());
}

// The one way into runner_ for checks, backups and writes. Returns false if a run or scan is under
// way or the runner refuses, and the callers rely on that.
bool TPlantForm::startRun(PlantTask task, const std::vector<int>& terminals)
{
    if (running())
        return false;
    // Taken anew for each run, so that a change of the main window's port settings applies to the
    // next one.
    runner_.setBaseSettings(main_->portSettings());
    runner_.setTransportFactory(main_->transports());
    // Set before the start, because runFinished needs it to decide whether to name the backup
    // folder.
    task_ = task;
    QString error;
    if (!runner_.start(plant_, task, terminals, &error)) {
        showMessage(error, QStringLiteral("Ошибка"), BoxIcon::warning, this);
        return false;
    }
    // The backup folder can be named only now, after the runner has started.
    statusLabel->setText(task == PlantTask::backup ? QStringLiteral("Резервная копия: %1").arg(QDir::toNativeSeparators(runner_.runFolder()))
                                                   : QStringLiteral("Идёт обмен…"));
    updateActions();
    return true;
}

void TPlantForm::CheckAllExecute()
{
    // Drops a pending comparison, so that this run's outcome for that terminal doesn't open the
    // comparison form. The same holds for backups and writes.
    compareTerminal_ = -1;
    startRun(PlantTask::check, {});
}

void TPlantForm::BackupAllExecute()
{
    compareTerminal_ = -1;
    startRun(PlantTask::backup, {});
}

// Serves both kinds of exchange, runs and scans. The actions come back when the end is reported,
// not here.
void TPlantForm::StopRunExecute()
{
    runner_.stop();
    for (auto& scan : scans_)
        scan->stop();
}

// A comparison is a check of one terminal whose outcome is also shown; terminalFinished recognises
// it by compareTerminal_.
void TPlantForm::CompareTerminalExecute()
{
    const int terminal = selectedTerminal();
    if (terminal < 0)
        return;
    // Set only when the run has started, so a refused start asks for no comparison.
    if (startRun(PlantTask::check, {terminal}))
        compareTerminal_ = terminal;
}

// Writes the plant's file to the selected terminal after the user's consent.
void TPlantForm::WriteTerminalExecute()
{
    const int terminal = selectedTerminal();
    if (terminal < 0 || running())
        return;
    const PlantTerminal& t = plant_.terminals[terminal];
    const QString question = QStringLiteral("Записать файл\n%1 (%2)\nв терминал %3?\n\nПрежняя программа терминала "
                                            "будет сохранена, записанная — прочитана для проверки.")
                                 .arg(QDir::toNativeSeparators(plant_.filePath(t)), filePrints_.value(terminal),
                                      terminalTitle(t));
    // The user is asked first; the journals are consulted only after a yes, and either refusal
    // ends the matter before the run.
    if (!askYesNo(question, QStringLiteral("Внимание"), BoxIcon::warning, this) || !main_->journalAllowsWrite(journals()))
        return;
    compareTerminal_ = -1;
    startRun(PlantTask::write, {terminal});
}

void TPlantForm::OpenFileExecute()
{
    const int terminal = selectedTerminal();
    if (terminal < 0)
        return;
    // Takes the same path as files handed to the main window.
    main_->openHandedFiles({plant_.filePath(plant_.terminals[terminal])});
}

// Handles one terminal's outcome. State, row, journal and state file are all brought up to date
// before a message appears, so the results are kept while the user is still reading.
void TPlantForm::terminalFinished(const PlantOutcome& outcome)
{
    const PlantTerminal& t = plant_.terminals[outcome.terminal];
    // The [] creates the entry for a terminal seen for the first time.
    applyOutcome(states_[Plant::terminalKey(t)], outcome);
    refreshRow(outcome.terminal);
    // With a file error nothing was sent, so there is no write to enter. Other outcomes are
    // entered, failed writes included.
    if (outcome.task == PlantTask::write && outcome.fileError.isEmpty()) {
        main_->journalWrite(journalEntryOf(outcome.check, outcome.settings, plant_.filePath(t)), journals());
    }
    // Saved after each terminal, not at the end of the run, so a run broken off keeps what it has
    // learnt.
    keepStates();
    if (outcome.task == PlantTask::write)
        showWriteResult(outcome);
    if (outcome.terminal == compareTerminal_ && outcome.task == PlantTask::check) {
        // Cleared before the result is shown, so that one request gives one comparison.
        compareTerminal_ = -1;
        if (!outcome.fileError.isEmpty())
            showMessage(outcome.fileError, QStringLiteral("Ошибка"), BoxIcon::warning, this);
        else if (outcome.answered())
            compareForm()->showResult(outcome.check);
        else if (!outcome.stopped())
            showMessage(QStringLiteral("%1: %2").arg(terminalTitle(t), outcome.check.failureText()),
                        QStringLiteral("Ошибка"), BoxIcon::warning, this);
    }
}

// Tells the user how a write ended. The cases run from "nothing sent" through success to failure,
// and the later ones mention the backup of the terminal's former program.
void TPlantForm::showWriteResult(const PlantOutcome& outcome)
{
    const PlantTerminal& t = plant_.terminals[outcome.terminal];
    const CheckResult& check = outcome.check;
    const QString file = QDir::toNativeSeparators(plant_.filePath(t));
    if (!outcome.fileError.isEmpty()) {
        showMessage(outcome.fileError + QStringLiteral("\nЗапись не выполнялась."), QStringLiteral("Ошибка"),
                    BoxIcon::warning, this);
    } else if (check.outcome == CheckOutcome::alreadyHeld) {
        showMessage(QStringLiteral("Терминал %1 уже содержит файл\n%2.\nЗапись не выполнялась.").arg(terminalTitle(t), file),
                    QStringLiteral("Информация"), BoxIcon::information, this);
    } else if (check.succeeded()) {
        showMessage(QStringLiteral("Файл\n%1\nзаписан в терминал %2 и прочитан обратно: совпадает.\n"
                                   "Прежняя программа терминала: %3")
                        .arg(file, terminalTitle(t), QDir::toNativeSeparators(check.backupFile)),
                    QStringLiteral("Информация"), BoxIcon::information, this);
    } else if (check.outcome == CheckOutcome::verifyDiffers) {
        // The form is opened before the message, so the differences are already there behind it.
        compareForm()->showResult(check);
        showMessage(QStringLiteral("Проверка записи: программа терминала %1 отличается от файла.\nЭлементы: %2\n"
                                   "Прежняя программа терминала: %3")
                        .arg(terminalTitle(t), differenceNames(check.differences),
                             QDir::toNativeSeparators(check.backupFile)),
                    QStringLiteral("Ошибка"), BoxIcon::warning, this);
    } else {
        QString text = QStringLiteral("Запись в терминал %1 не выполнена: %2").arg(terminalTitle(t), check.failureText());
        // Only a write that broke off midway has a block count worth giving, as the terminal may
        // then hold part of the new program.
        if (check.writeBroke())
            text += QLatin1Char('\n') + writtenBlocksText(check.blocksWritten, check.blocksTotal, check.blockInFlight);
        if (!check.backupFile.isEmpty())
            text += QStringLiteral("\nПрежняя программа терминала: %1").arg(QDir::toNativeSeparators(check.backupFile));
        showMessage(text, QStringLiteral("Ошибка"), BoxIcon::warning, this);
    }
}

// A failure goes to the status line, not to a message box, because this runs after every terminal
// and would interrupt a long run.
void TPlantForm::keepStates()
{
    QString error;
    if (!writePlantStates(plantStatePath(plant_.path), states_, error))
        statusLabel->setText(QStringLiteral("Состояние участка не сохранено: %1").arg(error));
}

// Sums up the kept states of the whole plant, not just of this run. After a check of one terminal
// out of ten, the other nine count with their earlier states.
void TPlantForm::runFinished()
{
    int matches = 0, differs = 0, silent = 0;
    for (const PlantTerminal& t : plant_.terminals) {
        const PlantState state = states_.value(Plant::terminalKey(t)).state;
        // Each comparison adds 1 when true and 0 when false. States other than these three are in
        // no count, so the sum can be less than the number of terminals.
        matches += state == PlantState::matches;
        differs += state == PlantState::differs;
        silent += state == PlantState::silent;
    }
    QString text = QStringLiteral("Совпадают: %1, отличаются: %2, нет ответа: %3").arg(matches).arg(differs).arg(silent);
    if (task_ == PlantTask::backup)
        text += QStringLiteral(". Резервные копии: %1").arg(QDir::toNativeSeparators(runner_.runFolder()));
    statusLabel->setText(text);
    updateActions();
}

TCompareForm* TPlantForm::compareForm()
{
    // Made on first use and then reused; as a child of this window it is deleted with it.
    if (!compareForm_)
        compareForm_ = new TCompareForm(this);
    return compareForm_;
}

TJournalForm* TPlantForm::journalForm()
{
    if (!journalForm_)
        journalForm_ = new TJournalForm(this);
    return journalForm_;
}

void TPlantForm::JournalViewExecute()
{
    // Shows the plant's own journal only, although writes are entered in both.
    journalForm()->showJournal(plantJournalPath(plant_.path));
}

QString TPlantForm::reportHtml() const
{
    return plantReportHtml(plant_, states_, filePrints_);
}

void TPlantForm::ReportExecute()
{
    FileDialogRequest request;
    request.owner = this;
    request.caption = QStringLiteral("Отчёт по участку");
    const QFileInfo info(plant_.path);
    // The report is offered beside the plant file. Only the last extension is dropped:
    // "north.v2.txt" gives "north.v2-отчёт.pdf".
    request.fileName = info.dir().filePath(info.completeBaseName() + QStringLiteral("-отчёт.pdf"));
    request.filter = QStringLiteral("PDF (*.pdf);;HTML (*.html);;All files (*)");
    request.defaultSuffix = QStringLiteral("pdf");
    const QString name = dialogs().getSaveFileName(request);
    if (name.isEmpty())
        return;
    const QString html = reportHtml();
    // The extension of the chosen name decides the format, not the filter picked in the dialog.
    // "a.HTM" is written as HTML, and a name with another ending as PDF.
    const QByteArray data = name.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive) ||
                                    name.endsWith(QStringLiteral(".htm"), Qt::CaseInsensitive)
                                ? html.toUtf8()
                                : htmlPdf(html, QStringLiteral("Отчёт по участку"));
    const SaveResult saved = saveFileContents(filePathOf(name), std::string_view(data.constData(), data.size()));
    if (!saved)
        showMessage(QStringLiteral("Отчёт не сохранён:\n%1: %2")
                        .arg(QDir::toNativeSeparators(name), QString::fromLocal8Bit(saved.error.message())),
                    QStringLiteral("Ошибка"), BoxIcon::warning, this);
}

// ---- finding the terminals of the lines ----

void TPlantForm::FindTerminalsExecute()
{
    // Scans all lines of the plant at once, one TerminalScan per line, for terminals the plant
    // doesn't list. The findings meet in found_, and scanFinished offers them when the last scan
    // has ended.
    if (running())
        return;
    scans_.clear();
    found_.clear();
    std::vector<ScanOptions> lines;
    for (std::size_t k = 0; k < plant_.lines.size(); ++k) {
        ScanOptions options;
        options.port = lineSettings(main_->portSettings(), plant_.lines[k]);
        // Only the line's own speed is tried, with every address from 1 to maxPlantTerminal.
        options.bauds = {plant_.lines[k].baud};
        for (int number = 1; number <= maxPlantTerminal; ++number)
            options.addresses.push_back(number);
        lines.push_back(options);
        auto scan = std::make_unique<TerminalScan>();
        scan->comPort().setTransportFactory(main_->transports());
        const int line = static_cast<int>(k);
        connect(scan.get(), &TerminalScan::found, this, [this, line](const ScanHit& hit) {
            // A terminal is known if both line and number agree: number 2 on one line doesn't hide
            // number 2 on another.
            for (const PlantTerminal& t : plant_.terminals)
                if (t.line == plant_.lines[line].name && t.number == hit.address)
                    return;
            found_.emplace_back(line, hit.address);
        });
        connect(scan.get(), &TerminalScan::progress, this, [this, line](int done, int total) {
            lineProgress[line]->setRange(0, std::max(total, 1));
            lineProgress[line]->setValue(done);
        });
        // The last scan to end counts as running until its findings are offered.
        connect(scan.get(), &TerminalScan::finished, this, [this] {
            // With three scans the count goes 3, 2, 1 and stays at 1 until the timer fires. The
            // zero timer lets the last scan return from its signal before scanFinished runs.
            if (scanning_ > 1)
                --scanning_;
            else
                QTimer::singleShot(0, this, [this] {
                    scanning_ = 0;
                    scanFinished();
                });
        });
        scans_.push_back(std::move(scan));
    }
    // Set before the first start, so that a scan ending at once already finds the full count and
    // doesn't report the end for all.
    scanning_ = static_cast<int>(scans_.size());
    statusLabel->setText(QStringLiteral("Поиск терминалов…"));
    updateActions();
    // A separate loop, so that every scan exists and is counted before one of them can report.
    for (std::size_t k = 0; k < scans_.size(); ++k)
        scans_[k]->start(lines[k]);
}

// Offers the terminals found and, on a yes, adds them to the plant file and the table.
void TPlantForm::scanFinished()
{
    // scanning_ is 0 by now, so the actions can be enabled again.
    updateActions();
    // Orders by line, then by number, as pairs compare. unique removes only neighbours that are
    // equal, so it needs the sorted order.
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    if (found_.empty()) {
        statusLabel->setText(QStringLiteral("Новых терминалов не найдено"));
        showMessage(QStringLiteral("Новых терминалов на линиях участка не найдено."), QStringLiteral("Информация"),
                    BoxIcon::information, this);
        return;
    }
    QStringList names;
    for (const auto& [line, number] : found_)
        names << QStringLiteral("%1: терминал %2").arg(plant_.lines[line].name).arg(number);
    statusLabel->setText(QStringLiteral("Найдено новых терминалов: %1").arg(found_.size()));
    if (!askYesNo(QStringLiteral("Найдены терминалы, которых нет в участке:\n%1\n\nДобавить их в участок?\n"
                                 "Файл участка %2 будет записан.")
                      .arg(names.join(QLatin1Char('\n')), QDir::toNativeSeparators(plant_.path)),
                  QStringLiteral("Найти терминалы"), BoxIcon::question, this))
        return;
    // Changes go to a copy that replaces plant_ only after it has been written, so a failed write
    // leaves window and file in agreement.
    Plant plant = plant_;
    for (const auto& [line, number] : found_) {
        PlantTerminal terminal;
        terminal.line = plant.lines[line].name;
        terminal.number = number;
        // The new terminal gets a file name made from its line and number. The file needn't exist
        // yet; fillRows then shows "нет файла".
        terminal.file = plantTerminalFileName(terminal.line, number);
        plant.terminals.push_back(terminal);
    }
    QString error;
    if (!writePlant(plant.path, plant, error)) {
        showMessage(QStringLiteral("Файл участка не записан:\n%1").arg(error), QStringLiteral("Ошибка"),
                    BoxIcon::warning, this);
        return;
    }
    plant_ = plant;
    // Terminals are only appended and the lines stay the same, so the progress bars still fit and
    // just the table is rebuilt.
    fillRows();
}
