// The window of the program check: one line per finding; a double-click goes to the element's
// row. And the question Write all asks of a program with errors.
#pragma once

#include <QDialog>
#include <vector>

#include "model/element_names.h"
#include "model/program_check.h"

class QListWidget;

// "В программе есть ошибки:" with the first errors (at most three), then the question.
QString writeWithErrorsQuestion(const std::vector<Finding>& findings, const ElementNames& names);
inline const QString checkCaption = QStringLiteral("Проверка программы");
inline const QString noFindingsText = QStringLiteral("Ошибок и замечаний нет.");

class TCheckForm : public QDialog {
    Q_OBJECT
public:
    explicit TCheckForm(QWidget* parent = nullptr);

    void showFindings(const std::vector<Finding>& findings, const ElementNames& names);
    QListWidget* list() const { return list_; }

signals:
    // A finding about an element was double-clicked.
    void elementActivated(int kind, int index);

private:
    QListWidget* list_;
};
