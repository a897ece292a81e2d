/*
 * Runs a search for terminals from a modal dialog and lists each answer as it arrives. execute()
 * keeps a pointer to the caller's settings in target_; bStartClick() reads the port through it and
 * bTakeClick() writes the picked speed and number back, and both do nothing while it is null. The
 * scan reports through signals to onFound() and onFinished(), and showRunning() switches the
 * controls between idle and searching. The table's cell text doubles as data, since bTakeClick()
 * parses it.
 */
#include "ui/scan_dialog.h"

#include "link/comport.h"
#include "link/port_list.h"
#include "modbus/modbus.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

TScanForm::TScanForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ScanForm"));
    setWindowTitle(QStringLiteral("Поиск терминала"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    lPort = new QLabel(this);
    lPort->setObjectName(QStringLiteral("lPort"));
    auto* bauds = new QHBoxLayout;
    // cbBauds has room for six boxes while the loop follows baudRates, so a longer rate table
    // needs a larger array in the header.
    for (std::size_t i = 0; i < baudRates.size(); ++i) {
        cbBauds[i] = new QCheckBox(QString::number(baudRates[i]), this);
        cbBauds[i]->setChecked(true);
        bauds->addWidget(cbBauds[i]);
    }
    seFirst = new QSpinBox(this);
    seFirst->setObjectName(QStringLiteral("seFirst"));
    seLast = new QSpinBox(this);
    seLast->setObjectName(QStringLiteral("seLast"));
    for (QSpinBox* box : {seFirst, seLast})
        box->setRange(firstTerminalAddress, lastTerminalAddress);
    seFirst->setValue(1);
    seLast->setValue(247);
    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    lvFound = new QTableWidget(0, 3, this);
    lvFound->setObjectName(QStringLiteral("lvFound"));
    lvFound->setHorizontalHeaderLabels(
        {QStringLiteral("Скорость"), QStringLiteral("Номер"), QStringLiteral("Ответ")});
    lvFound->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFound->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFound->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFound->verticalHeader()->hide();
    lvFound->horizontalHeader()->setStretchLastSection(true);
    bStart = new QPushButton(QStringLiteral("&Начать"), this);
    bStop = new QPushButton(QStringLiteral("&Стоп"), this);
    bTake = new QPushButton(QStringLiteral("&Взять в настройки"), this);
    bTake->setToolTip(QStringLiteral("Сделать скорость и номер выбранного терминала настройками порта"));
    bSave = new QPushButton(QStringLiteral("Сохранить &список…"), this);
    bSave->setObjectName(QStringLiteral("bSave"));
    bClose = new QPushButton(QStringLiteral("&Закрыть"), this);
    bStart->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Порт"), this), 0, 0);
    grid->addWidget(lPort, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Скорости"), this), 1, 0);
    grid->addLayout(bauds, 1, 1);
    auto* range = new QHBoxLayout;
    range->addWidget(seFirst);
    range->addWidget(new QLabel(QStringLiteral("–"), this));
    range->addWidget(seLast);
    range->addStretch();
    grid->addWidget(new QLabel(QStringLiteral("Номера"), this), 2, 0);
    grid->addLayout(range, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bStart);
    buttons->addWidget(bStop);
    buttons->addStretch();
    buttons->addWidget(bSave);
    buttons->addWidget(bTake);
    buttons->addWidget(bClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(progressBar);
    layout->addWidget(lvFound);
    layout->addLayout(buttons);
    resize(520, 360);

    connect(bStart, &QPushButton::clicked, this, &TScanForm::bStartClick);
    connect(bStop, &QPushButton::clicked, this, &TScanForm::bStopClick);
    connect(bTake, &QPushButton::clicked, this, &TScanForm::bTakeClick);
    connect(bSave, &QPushButton::clicked, this, &TScanForm::bSaveClick);
    connect(bClose, &QPushButton::clicked, this, &TScanForm::reject);
    // onFound() also selects a row during a search, so the running check is repeated here to keep
    // the button off until the end.
    connect(lvFound, &QTableWidget::itemSelectionChanged, this,
            [this] { bTake->setEnabled(!scan_.running() && !lvFound->selectedItems().isEmpty()); });
    connect(&scan_, &TerminalScan::found, this, &TScanForm::onFound);
    // Whole percent, rounded down: 50 of 120 probes gives 41. A total of zero shows a full bar
    // instead of dividing by zero.
    connect(&scan_, &TerminalScan::progress, this, [this](int done, int total) {
        progressBar->setValue(total > 0 ? done * 100 / total : 100);
    });
    connect(&scan_, &TerminalScan::finished, this, &TScanForm::onFinished);
    showRunning(false);
}

ScanOptions TScanForm::options(const ComportSettings& port) const
{
    ScanOptions o;
    o.port = port;
    o.waitMs = waitMs;
    for (std::size_t i = 0; i < baudRates.size(); ++i)
        if (cbBauds[i]->isChecked())
            o.bauds.push_back(baudRates[i]);
    // The bounds may be entered in either order: 20 and 5 still give 5 to 20, both ends included,
    // 16 numbers.
    const int first = std::min(seFirst->value(), seLast->value());
    const int last = std::max(seFirst->value(), seLast->value());
    for (int a = first; a <= last; ++a)
        o.addresses.push_back(a);
    return o;
}

// Blocks in exec() until the dialog closes, and settings must stay alive that long. The table and
// taken_ are reset first, because the same form can be shown again.
bool TScanForm::execute(ComportSettings& settings)
{
    target_ = &settings;
    taken_ = false;
    lPort->setText(portName(settings.portIndex).isEmpty() ? QStringLiteral("—") : chosenPortText(settings));
    lvFound->setRowCount(0);
    progressBar->setValue(0);
    showRunning(false);
    exec();
    // accept() does not pass through reject(), so this stop covers every way out, before the
    // pointer is dropped.
    scan_.stop();
    target_ = nullptr;
    return taken_;
}

void TScanForm::bStartClick()
{
    if (!target_ || scan_.running())
        return;
    const ScanOptions o = options(*target_);
    if (o.bauds.empty()) {
        showMessage(QStringLiteral("Выберите хотя бы одну скорость"), QStringLiteral("Ошибка"));
        return;
    }
    // Old rows go before new hits are appended, and the controls switch before start(), so that a
    // finished signal, however early, has the last word on them.
    lvFound->setRowCount(0);
    progressBar->setValue(0);
    showRunning(true);
    scan_.start(o);
}

QString takenSettingsText(const ComportSettings& settings)
{
    return QStringLiteral("В настройки взяты скорость %1 бод и номер терминала %2")
        .arg(baudRateOf(settings.baudIndex))
        .arg(settings.deviceAddress);
}

void TScanForm::bStopClick()
{
    scan_.stop();
}

void TScanForm::bTakeClick()
{
    const QList<QTableWidgetItem*> selected = lvFound->selectedItems();
    if (!target_ || selected.isEmpty() || scan_.running())
        return;
    // Selection is by single whole rows, so the first selected cell already identifies the row.
    const int row = selected.first()->row();
    const int baudIndex = baudIndexOf(lvFound->item(row, 0)->text().toInt());
    const int address = lvFound->item(row, 1)->text().toInt();
    // Both values are checked before either is written, so a refused row leaves the caller's
    // settings untouched and the dialog open.
    if (baudIndex < 0 || !isTerminalAddress(address))
        return;
    target_->baudIndex = baudIndex;
    target_->deviceAddress = address;
    taken_ = true;
    accept();
}

bool TScanForm::bSaveClick()
{
    const QString name =
        askSaveFileName(this, QStringLiteral("Файлы CSV (*.csv);;Все файлы (*)"), QStringLiteral("csv"));
    // The named array must outlive the call below, because the view only points into it. An empty
    // file name skips the write and returns false.
    const QByteArray csv = scanHitsCsv(scan_.hits());
    return !name.isEmpty() && saveFileTellingWhy(name, std::string_view(csv.constData(), csv.size()), this);
}

// Reached from the close button and, through QDialog, from Esc and the window's own close box, so
// each of these stops the search first.
void TScanForm::reject()
{
    scan_.stop();
    QDialog::reject();
}

void TScanForm::onFound(const ScanHit& hit)
{
    const int row = lvFound->rowCount();
    lvFound->insertRow(row);
    lvFound->setItem(row, 0, new QTableWidgetItem(QString::number(hit.baud)));
    lvFound->setItem(row, 1, new QTableWidgetItem(QString::number(hit.address)));
    lvFound->setItem(row, 2, new QTableWidgetItem(hit.answerText()));
    // Selecting the first answer lets the user take it without a click in the table once the
    // search ends.
    if (row == 0)
        lvFound->selectRow(0);
}

void TScanForm::onFinished()
{
    showRunning(false);
    // An error takes precedence. The no-answer message needs every probe done: a search stopped at
    // 40 of 247 gets no message, as its empty list proves nothing.
    if (!scan_.error().isEmpty())
        showMessage(scan_.error(), QStringLiteral("Ошибка"), BoxIcon::warning, this);
    else if (scan_.hits().isEmpty() && scan_.probesDone() == scan_.probesTotal())
        showMessage(QStringLiteral("Ни один терминал не ответил"), QStringLiteral("Поиск терминала"),
                    BoxIcon::information, this);
}

void TScanForm::showRunning(bool running)
{
    bStart->setEnabled(!running);
    bStop->setEnabled(running);
    // Taking needs a selected row and saving needs a hit, both read at the time of the call.
    bTake->setEnabled(!running && !lvFound->selectedItems().isEmpty());
    bSave->setEnabled(!running && !scan_.hits().isEmpty());
    for (QCheckBox* box : cbBauds)
        box->setEnabled(!running);
    seFirst->setEnabled(!running);
    seLast->setEnabled(!running);
}
