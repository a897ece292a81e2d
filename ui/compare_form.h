// "Сравнение с терминалом": what a compare found, both fingerprints and the
// elements that differ (kind, number, the document's and the terminal's summary).
// Not modal; filled again for every compare.
#pragma once

#include <QDialog>

#include "link/terminal_check.h"

class QLabel;
class QTableWidget;

class TCompareForm : public QDialog {
    Q_OBJECT
public:
    explicit TCompareForm(QWidget* parent = nullptr);

    // Fills the window from a compare (or a read-back) and shows it.
    void showResult(const CheckResult& result);
    void fill(const CheckResult& result);

    QLabel* lDocument = nullptr;  // "Документ: 1A2B3C4D"
    QLabel* lTerminal = nullptr;  // "Терминал 7: 1A2B3C4D"
    QLabel* lVerdict = nullptr;   // "Программы совпадают" / "Различаются элементы: N"
    QTableWidget* ListView1 = nullptr;
};
