// "Журнал записей": the journal of writes as a table, filtered by terminal and date.
#pragma once

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLabel;
class QSpinBox;
class QTableWidget;

class TJournalForm : public QDialog {
    Q_OBJECT
public:
    explicit TJournalForm(QWidget* parent = nullptr);

    // Shows the journal at path (reading it again).
    void showJournal(const QString& path);
    // Reads the journal again with the filter.
    void refresh();

    QSpinBox* seTerminal = nullptr;  // 0: every terminal
    QCheckBox* cbSince = nullptr;    // "С даты"
    QDateEdit* deSince = nullptr;
    QTableWidget* ListView1 = nullptr;
    QLabel* lPath = nullptr;

private:
    QString path_;
};
