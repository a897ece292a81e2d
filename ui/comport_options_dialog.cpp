#include "ui/comport_options_dialog.h"

#include "link/comport.h"
#include "modbus/modbus.h"
#include "ui/dialogs.h"
#include "ui/spin_arrows.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TComportOptions::TComportOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ComportOptions"));
    setWindowTitle(QStringLiteral("Параметры порта"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(291, 192);

    cbComport = new QComboBox(this);
    cbComport->setObjectName(QStringLiteral("cbComport"));
    for (int i = 0; i < portNameCount; ++i)
        cbComport->addItem(portName(i));
    cbBaudrate = new QComboBox(this);
    cbBaudrate->setObjectName(QStringLiteral("cbBaudrate"));
    for (int rate : baudRates)
        cbBaudrate->addItem(QString::number(rate));
    leDevice = new QLineEdit(this);
    leDevice->setObjectName(QStringLiteral("leDevice"));
    UpDown1 = new TSpinArrows(this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setBuddy(leDevice);
    UpDown1->setRange(1, 255);
    UpDown1->setFixedSize(17, 22);
    bOK = new QPushButton(QStringLiteral("ОК"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bOK->setAutoDefault(true);
    bCancel = new QPushButton(QStringLiteral("Отмена"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setAutoDefault(false);

    auto* grid = new QGridLayout;
    auto* portLabel = new QLabel(QStringLiteral("Номер порта"), this);
    portLabel->setBuddy(cbComport);
    auto* baudLabel = new QLabel(QStringLiteral("Скорость"), this);
    baudLabel->setBuddy(cbBaudrate);
    auto* deviceLabel = new QLabel(QStringLiteral("Номер терминала"), this);
    deviceLabel->setBuddy(leDevice);
    grid->addWidget(portLabel, 0, 0);
    grid->addWidget(cbComport, 0, 1);
    grid->addWidget(baudLabel, 1, 0);
    grid->addWidget(cbBaudrate, 1, 1);
    grid->addWidget(deviceLabel, 2, 0);
    auto* deviceRow = new QHBoxLayout;
    deviceRow->setSpacing(0);
    deviceRow->addWidget(leDevice);
    deviceRow->addWidget(UpDown1);
    grid->addLayout(deviceRow, 2, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(bOK, &QPushButton::clicked, this, &TComportOptions::bOKClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TComportOptions::fill(const ComportSettings& settings)
{
    cbComport->setCurrentIndex(settings.portIndex >= 0 && settings.portIndex < portNameCount ? settings.portIndex
                                                                                             : -1);
    cbBaudrate->setCurrentIndex(baudRateOf(settings.baudIndex) > 0 ? settings.baudIndex : -1);
    leDevice->setText(QString::number(settings.deviceAddress));
    for (int i = 0; i < portNameCount; ++i)
        cbComport->setItemData(i, simulatedPorts() ? simulatedPortTip : portDevice(i, settings.portPaths),
                               Qt::ToolTipRole);
}

bool TComportOptions::execute(ComportSettings& settings)
{
    target_ = &settings;
    const int result = exec();
    target_ = nullptr;
    return result == QDialog::Accepted;
}

void TComportOptions::bOKClick()
{
    // A number outside 1..255 would reach no terminal or all of them (0 broadcasts).
    int typed = 0;
    if (strToIntStrict(leDevice->text(), typed) && !isTerminalAddress(typed)) {
        showMessage(QStringLiteral("Номер терминала должен быть от %1 до %2").arg(firstTerminalAddress).arg(lastTerminalAddress),
                    QStringLiteral("Ошибка"));
        leDevice->setFocus();
        leDevice->selectAll();
        return;
    }
    if (target_) {
        target_->baudIndex = cbBaudrate->currentIndex();
        target_->portIndex = cbComport->currentIndex();
        int address = 0;
        if (strToIntStrict(leDevice->text(), address))
            target_->deviceAddress = address;
        else
            reportInvalidInteger(leDevice->text());
    }
    accept();
}

bool viewComportOptions(bool exchangeRunning, TComportOptions& dialog, ComportSettings& settings)
{
    if (exchangeRunning) {
        showMessage(QStringLiteral("Невозможно выполнить настройку COM порта во время обмена данными"),
                    QStringLiteral("Ошибка"));
        return false;
    }
    return dialog.execute(settings);
}
