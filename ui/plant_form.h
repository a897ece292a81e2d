// The plant window: one row per terminal of a plant file (line, number, name,
// file and its fingerprint, the terminal's fingerprint, state, when last checked
// and backed up) and the plant's actions. Runs go on while the window stays
// usable: the lines at once, a progress per line, stoppable.
#pragma once

#include <QMainWindow>
#include <memory>
#include <vector>

#include "link/plant_file.h"
#include "link/plant_runner.h"
#include "link/terminal_scan.h"

class QAction;
class QLabel;
class QProgressBar;
class QTableWidget;
class QVBoxLayout;
class TCompareForm;
class TJournalForm;
class TMainForm;

// The plant's report: every terminal with its state and, for those that differ,
// which elements; filePrints[k] is terminal k's file fingerprint (or why there is none).
QString plantReportHtml(const Plant& plant, const PlantStates& states, const QStringList& filePrints);

class TPlantForm : public QMainWindow {
    Q_OBJECT
public:
    enum Column { cLine, cNumber, cName, cFile, cFilePrint, cTerminalPrint, cState, cChecked, cBackedUp, columnCount };

    explicit TPlantForm(TMainForm* main);
    ~TPlantForm() override;

    // Reads the plant file (a refusal is said with its place and reason) and its state file.
    bool openPlant(const QString& path);
    const Plant& plant() const { return plant_; }
    const PlantStates& states() const { return states_; }
    PlantRunner& runner() { return runner_; }
    bool running() const { return runner_.isRunning() || scanning_ > 0; }
    // The selected terminal's row, -1 when none.
    int selectedTerminal() const;
    void selectTerminal(int terminal);
    QString reportHtml() const;

    QTableWidget* ListView1 = nullptr;
    QAction* FindTerminals = nullptr;    // "Найти терминалы"
    QAction* CheckAll = nullptr;         // "Проверить все"
    QAction* BackupAll = nullptr;        // "Резервная копия всех"
    QAction* OpenFile = nullptr;         // "Открыть"
    QAction* WriteTerminal = nullptr;    // "Записать"
    QAction* CompareTerminal = nullptr;  // "Сравнить"
    QAction* Report = nullptr;           // "Отчёт"
    QAction* JournalView = nullptr;      // "Журнал записей"
    QAction* StopRun = nullptr;          // "Остановить"
    std::vector<QProgressBar*> lineProgress;  // one per line
    QLabel* statusLabel = nullptr;
    TCompareForm* compareForm();
    TJournalForm* journalForm();

public slots:
    void FindTerminalsExecute();
    void CheckAllExecute();
    void BackupAllExecute();
    void OpenFileExecute();
    void WriteTerminalExecute();
    void CompareTerminalExecute();
    void ReportExecute();
    void JournalViewExecute();
    void StopRunExecute();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The journals of the plant's writes: the per-user one and the plant's.
    QStringList journals() const;
    void fillRows();
    void refreshRow(int terminal);
    void updateActions();
    bool startRun(PlantTask task, const std::vector<int>& terminals);
    void terminalFinished(const PlantOutcome& outcome);
    void runFinished();
    void keepStates();
    void showWriteResult(const PlantOutcome& outcome);
    void scanFinished();

    TMainForm* main_;
    Plant plant_;
    PlantStates states_;
    QStringList filePrints_;
    PlantRunner runner_;
    PlantTask task_ = PlantTask::check;
    int compareTerminal_ = -1;  // "Сравнить" runs a check of this terminal
    QWidget* progressArea_ = nullptr;
    QVBoxLayout* progressLayout_ = nullptr;
    TCompareForm* compareForm_ = nullptr;
    TJournalForm* journalForm_ = nullptr;
    std::vector<std::unique_ptr<TerminalScan>> scans_;
    std::vector<std::pair<int, int>> found_;  // (line, number) answering but not in the plant
    int scanning_ = 0;
};
