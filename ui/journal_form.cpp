/*
 * Shows the write journal as a read-only table that can be narrowed by terminal and by starting
 * date. Opening the window and changing a filter control both lead to refresh(), which reads the
 * journal again from the stored path and rebuilds the rows. No entries are kept between calls, so
 * the controls and the path are the only state.
 */
#include "ui/journal_form.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "link/write_journal.h"

TJournalForm::TJournalForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Журнал записей"));
    resize(980, 420);
    seTerminal = new QSpinBox(this);
    seTerminal->setRange(0, 255);
    // The special text replaces the number at the minimum of the range, so 0 is displayed as a
    // word.
    seTerminal->setSpecialValueText(QStringLiteral("все"));
    cbSince = new QCheckBox(QStringLiteral("С даты"), this);
    deSince = new QDateEdit(QDate::currentDate(), this);
    deSince->setCalendarPopup(true);
    deSince->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    deSince->setEnabled(false);
    lPath = new QLabel(this);
    lPath->setTextInteractionFlags(Qt::TextSelectableByMouse);

    ListView1 = new QTableWidget(0, 11, this);
    ListView1->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Пользователь"),
                                          QStringLiteral("Порт"), QStringLiteral("Скорость"),
                                          QStringLiteral("Терминал"), QStringLiteral("Операция"),
                                          QStringLiteral("Файл"), QStringLiteral("Отпечаток"), QStringLiteral("До"),
                                          QStringLiteral("После"), QStringLiteral("Результат")});
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->verticalHeader()->hide();
    ListView1->horizontalHeader()->setStretchLastSection(true);

    auto* filter = new QHBoxLayout;
    filter->addWidget(new QLabel(QStringLiteral("Терминал"), this));
    filter->addWidget(seTerminal);
    filter->addSpacing(16);
    filter->addWidget(cbSince);
    filter->addWidget(deSince);
    filter->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filter);
    layout->addWidget(ListView1);
    layout->addWidget(lPath);

    // Connected after the controls have their starting values, so setting them up does not start a
    // read while path_ is still empty.
    connect(seTerminal, &QSpinBox::valueChanged, this, &TJournalForm::refresh);
    connect(cbSince, &QCheckBox::toggled, this, [this](bool on) {
        deSince->setEnabled(on);
        refresh();
    });
    connect(deSince, &QDateEdit::dateChanged, this, &TJournalForm::refresh);
}

void TJournalForm::showJournal(const QString& path)
{
    // The path must be stored before refresh(), which reads from it.
    path_ = path;
    refresh();
    show();
    raise();
}

void TJournalForm::refresh()
{
    JournalFilter filter;
    filter.terminal = seTerminal->value();
    // Without the check mark the filter's since keeps its default. With it, the limit is the start
    // of the chosen day in local time, the same zone the time column uses.
    if (cbSince->isChecked())
        filter.since = deSince->date().startOfDay();
    const JournalRead read = readJournal(path_, filter);
    QString where = QDir::toNativeSeparators(path_);
    // A read error takes the place of the path in the label, while skipped lines only add their
    // count after it.
    if (!read.error.isEmpty())
        where = read.error;
    else if (!read.warnings.isEmpty())
        where += QStringLiteral(" (строк пропущено: %1)").arg(read.warnings.size());
    lPath->setText(where);
    ListView1->setRowCount(static_cast<int>(read.entries.size()));
    for (int row = 0; row < static_cast<int>(read.entries.size()); ++row) {
        const JournalEntry& e = read.entries[static_cast<std::size_t>(row)];
        // The cells must follow the order of the header labels set in the constructor, eleven in
        // all.
        const QStringList cells{e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                e.user + QLatin1Char('@') + e.host,
                                e.port,
                                QString::number(e.baud),
                                QString::number(e.terminal),
                                e.element.isEmpty() ? e.operation : e.operation + QLatin1Char(' ') + e.element,
                                QDir::toNativeSeparators(e.file),
                                e.fingerprint,
                                e.before,
                                e.after,
                                e.result};
        // The table owns the items and deletes the one previously held by a cell, so refilling
        // needs no clearing.
        for (int column = 0; column < cells.size(); ++column)
            ListView1->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    ListView1->resizeColumnsToContents();
}
