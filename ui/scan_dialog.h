// The dialog "Поиск терминала": tries the chosen port at the chosen speeds and
// terminal numbers (TerminalScan of link/) and lets the user take what answered
// into the port settings.
#pragma once

#include <QDialog>

#include "link/settings_file.h"
#include "link/terminal_scan.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

struct ComportSettings;

// What "Взять в настройки" took, for the status bar: "В настройки взяты скорость
// 9600 бод и номер терминала 5".
QString takenSettingsText(const ComportSettings& settings);

class TScanForm : public QDialog {
    Q_OBJECT
public:
    explicit TScanForm(QWidget* parent = nullptr);

    // Shows the dialog modally for the port of `settings`; "Взять в настройки"
    // puts the chosen speed and number into `settings`. True when it did.
    bool execute(ComportSettings& settings);

    // The options the controls give for `port`.
    ScanOptions options(const ComportSettings& port) const;

    void bStartClick();
    void bStopClick();
    void bTakeClick();
    // "Сохранить список…": the terminals found as a CSV file, through dialogs();
    // returns whether it was written.
    bool bSaveClick();

    TerminalScan& scan() { return scan_; }
    // How long each probe waits for an answer after its request.
    int waitMs = defaultScanWaitMs;

    std::array<QCheckBox*, 6> cbBauds{};
    QSpinBox* seFirst;
    QSpinBox* seLast;
    QLabel* lPort;
    QProgressBar* progressBar;
    QTableWidget* lvFound;
    QPushButton* bStart;
    QPushButton* bStop;
    QPushButton* bTake;
    QPushButton* bSave;
    QPushButton* bClose;

protected:
    void reject() override;

private:
    void onFound(const ScanHit& hit);
    void onFinished();
    void showRunning(bool running);

    TerminalScan scan_;
    ComportSettings* target_ = nullptr;
    bool taken_ = false;
};
