/*
 * Two dialogs choose the line to the terminal, its baud rate and the terminal's number, and put
 * them into a ComportSettings. The port list has three zones told apart by index alone: the fixed
 * port names, then the system and network ports, which are rebuilt at run time, and last the entry
 * that opens the network dialog. The user's choice is kept outside the list, as a device text or,
 * when that is empty, as the index of a port name, so it survives each rebuild. fill() loads the
 * controls, execute() lends the caller's settings for one showing, and bOKClick() writes the
 * controls back into them.
 */
#include "ui/comport_options_dialog.h"

#include "link/comport.h"
#include "simport/sim_transport.h"
#include "modbus/mbap.h"
#include "modbus/modbus.h"
#include "ui/dialogs.h"
#include "ui/spin_arrows.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

const QString networkEntryText = QStringLiteral("Сетевой порт…");
// The TCP port each kind of server listens on unless set otherwise.
constexpr int deviceServerPort = 4001;

// An entry's tooltip: its device; a slow USB adapter's says what it costs and the fix.
QString portTip(const QString& device, const QList<SystemPort>& ports)
{
    // A port can be known by two device names, so a match on either will do. With no match, or a
    // port that has no warning, the tip is just the device.
    for (const SystemPort& port : ports)
        if ((port.device == device || port.stableDevice == device) && !port.latencyWarning().isEmpty())
            return device + u'\n' + port.latencyWarning();
    return device;
}

}  // namespace

TNetworkPortDialog::TNetworkPortDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NetworkPort"));
    setWindowTitle(QStringLiteral("Сетевой порт"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    cbProtocol = new QComboBox(this);
    cbProtocol->setObjectName(QStringLiteral("cbProtocol"));
    cbProtocol->addItem(QStringLiteral("RTU поверх TCP (сервер порта)"),
                        QVariant::fromValue(static_cast<int>(NetworkProtocol::rtuOverTcp)));
    cbProtocol->addItem(QStringLiteral("Modbus TCP (шлюз)"),
                        QVariant::fromValue(static_cast<int>(NetworkProtocol::modbusTcp)));
    leHost = new QLineEdit(this);
    leHost->setObjectName(QStringLiteral("leHost"));
    leHost->setPlaceholderText(QStringLiteral("192.168.0.7"));
    sePort = new QSpinBox(this);
    sePort->setObjectName(QStringLiteral("sePort"));
    sePort->setRange(1, 65535);
    sePort->setValue(deviceServerPort);
    // The other kind's usual port follows the choice; a port the user set stays.
    connect(cbProtocol, &QComboBox::currentIndexChanged, this, [this](int index) {
        const bool gateway = cbProtocol->itemData(index).toInt() == static_cast<int>(NetworkProtocol::modbusTcp);
        // Only the default of the kind being left is replaced: 4001 turns into modbusTcpPort when
        // the gateway is chosen, while a typed 5000 stays. A port typed by hand that equals that
        // default is swapped as well.
        if (sePort->value() == (gateway ? deviceServerPort : modbusTcpPort))
            sePort->setValue(gateway ? modbusTcpPort : deviceServerPort);
    });
    bOK = new QPushButton(QStringLiteral("ОК"), this);
    bOK->setDefault(true);
    bCancel = new QPushButton(QStringLiteral("Отмена"), this);
    auto* grid = new QGridLayout;
    auto* protocolLabel = new QLabel(QStringLiteral("Протокол"), this);
    protocolLabel->setBuddy(cbProtocol);
    auto* hostLabel = new QLabel(QStringLiteral("Адрес"), this);
    hostLabel->setBuddy(leHost);
    auto* portLabel = new QLabel(QStringLiteral("Порт TCP"), this);
    portLabel->setBuddy(sePort);
    grid->addWidget(protocolLabel, 0, 0);
    grid->addWidget(cbProtocol, 0, 1);
    grid->addWidget(hostLabel, 1, 0);
    grid->addWidget(leHost, 1, 1);
    grid->addWidget(portLabel, 2, 0);
    grid->addWidget(sePort, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // OK closes the dialog only when the fields form a device that parses, so execute() can return
    // device() as it stands after Accepted. Otherwise the fields stay as typed for correction.
    connect(bOK, &QPushButton::clicked, this, [this] {
        if (device().isEmpty()) {
            showMessage(QStringLiteral("Укажите адрес сервера, например 192.168.0.7"), QStringLiteral("Ошибка"));
            leHost->setFocus();
            return;
        }
        accept();
    });
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TNetworkPortDialog::device() const
{
    const auto protocol = static_cast<NetworkProtocol>(cbProtocol->currentData().toInt());
    // The device text is built first and then parsed back, so a host is accepted by the same
    // parser that will read it later. The parsed host and port are only by-products of that test
    // and are dropped.
    const QString candidate =
        networkPortDevice(leHost->text().trimmed(), static_cast<quint16>(sePort->value()), protocol);
    QString host;
    quint16 port = 0;
    return !leHost->text().trimmed().isEmpty() && parseNetworkPort(candidate, host, port) ? candidate : QString();
}

QString TNetworkPortDialog::execute(const QString& device)
{
    QString host;
    quint16 port = 0;
    NetworkProtocol protocol = NetworkProtocol::rtuOverTcp;
    // A text that does not parse, such as an empty one, leaves the fields as they were, so the
    // entry from the last showing is offered again.
    if (parseNetworkPort(device, host, port, &protocol)) {
        // The protocol goes first: its change handler may replace the port number, and setting the
        // port afterwards puts the device's own number back.
        cbProtocol->setCurrentIndex(cbProtocol->findData(static_cast<int>(protocol)));
        leHost->setText(host);
        sePort->setValue(port);
    }
    return exec() == QDialog::Accepted ? this->device() : QString();
}

TComportOptions::TComportOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ComportOptions"));
    setWindowTitle(QStringLiteral("Параметры порта"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(291, 192);

    cbComport = new QComboBox(this);
    cbComport->setObjectName(QStringLiteral("cbComport"));
    // The names take the indexes 0 to portNameCount - 1, and the same index is stored as
    // portIndex. Nothing may be inserted before or between them.
    for (int i = 0; i < portNameCount; ++i)
        cbComport->addItem(portName(i));
    cbBaudrate = new QComboBox(this);
    cbBaudrate->setObjectName(QStringLiteral("cbBaudrate"));
    // Rates are added in the order of baudRates, because bOKClick() stores the box's index as
    // baudIndex and fill() selects by it.
    for (int rate : baudRates)
        cbBaudrate->addItem(QString::number(rate));
    leDevice = new QLineEdit(this);
    leDevice->setObjectName(QStringLiteral("leDevice"));
    UpDown1 = new TSpinArrows(this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setBuddy(leDevice);
    // The arrows are limited to this range, but the edit field gets no validator here, so
    // bOKClick() checks typed numbers itself.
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

    NetworkPort = new TNetworkPortDialog(this);
    // This entry must stay the last one, since networkEntry() finds it by position.
    cbComport->addItem(networkEntryText);
    // Long descriptions get a wide drop-down; the box itself keeps the dialog's width.
    cbComport->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // activated comes from the user only, and also when the current entry is picked again.
    // Selections made by code therefore never open the network dialog.
    connect(cbComport, &QComboBox::activated, this, &TComportOptions::cbComportActivated);
    connect(cbComport, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The network entry is not recorded as a choice, so choice_ and nameChoice_ still hold the
        // previous one when the network dialog is cancelled. An index of -1 is recorded: it gives
        // an empty device and nameChoice_ = -1, which means no selection.
        if (index != networkEntry()) {
            choice_ = entryDevice(index);
            nameChoice_ = choice_.isEmpty() ? index : -1;
        }
    });
    connect(&watcher_, &PortWatcher::changed, this, &TComportOptions::refreshPorts);
}

int TComportOptions::networkEntry() const
{
    return cbComport->count() - 1;
}

QString TComportOptions::entryDevice(int index) const
{
    // With 9 names and 2 further ports the list has 12 entries: index 8 is a name and gives an
    // empty text, 9 and 10 give their devices, and 11 is the network entry, again empty.
    if (index < portNameCount || index >= networkEntry())
        return QString();
    return cbComport->itemData(index).toString();
}

int TComportOptions::choiceEntry() const
{
    if (choice_.isEmpty())
        return nameChoice_;
    // The same device, listed as chosen; gone: the name that leads there, else no selection.
    const int entry = cbComport->findData(choice_);
    if (entry >= 0)
        return entry;
    // If several names lead to the device, the lowest one is selected.
    for (int i = 0; i < portNameCount; ++i)
        if (portDevice(i, paths_) == choice_)
            return i;
    return -1;
}

void TComportOptions::showNameTips(const QList<SystemPort>& ports)
{
    for (int i = 0; i < portNameCount; ++i)
        cbComport->setItemData(i, simulatedPorts() ? simulatedPortTip : portTip(portDevice(i, paths_), ports),
                               Qt::ToolTipRole);
}

void TComportOptions::refreshPorts(const QList<SystemPort>& ports)
{
    const QString chosen = choice_;
    // Removing and adding items moves the current index. Without the block the currentIndexChanged
    // handler would overwrite choice_ and nameChoice_ before choiceEntry() reads them below.
    QSignalBlocker block(cbComport);
    // The network entry is removed too and added again after the ports, which keeps it last.
    while (cbComport->count() > portNameCount)
        cbComport->removeItem(cbComport->count() - 1);
    QStringList named;  // devices a port name leads to already
    for (int i = 0; i < portNameCount; ++i)
        named << portDevice(i, paths_);
    showNameTips(ports);
    for (const SystemPort& port : ports) {
        // The choice may be held under either of the port's device names, so both are compared. A
        // chosen port gets its own entry even if a port name leads to it.
        const bool isChosen = !chosen.isEmpty() && (port.preferredDevice() == chosen || port.device == chosen);
        if ((named.contains(port.device) || named.contains(port.stableDevice)) && !isChosen)
            continue;
        cbComport->addItem(port.label(), port.preferredDevice());
        cbComport->setItemData(cbComport->count() - 1, portTip(port.preferredDevice(), ports), Qt::ToolTipRole);
    }
    for (const QString& device : std::as_const(networkDevices_)) {
        if (named.contains(device) && device != chosen)
            continue;
        cbComport->addItem(device, device);
        cbComport->setItemData(cbComport->count() - 1, device, Qt::ToolTipRole);
    }
    cbComport->addItem(networkEntryText);
    // This has to wait until the list is complete, since it searches the entries for the chosen
    // device. A result of -1 leaves the box without a selection.
    const int select = choiceEntry();
    cbComport->setCurrentIndex(select);
    // The drop-down shows every entry whole (a tcp:// address too), however narrow the box.
    cbComport->view()->setTextElideMode(Qt::ElideNone);
    cbComport->view()->setMinimumWidth(cbComport->view()->sizeHintForColumn(0) + 24);
    // Without a selection itemData() gives an invalid value, whose text is empty, so the old tip
    // is cleared.
    cbComport->setToolTip(cbComport->itemData(select, Qt::ToolTipRole).toString());
}

void TComportOptions::cbComportActivated(int index)
{
    if (index != networkEntry())
        return;
    // A chosen network port is offered for editing. For any other choice the empty text keeps what
    // the network dialog showed last.
    const QString device = NetworkPort->execute(isNetworkPort(choice_) ? choice_ : QString());
    if (!device.isEmpty()) {
        if (!networkDevices_.contains(device))
            networkDevices_ << device;
        // The choice is set before the rebuild, because refreshPorts() selects whatever
        // choiceEntry() derives from it.
        choice_ = device;
        refreshPorts(watcher_.ports());
    }
    cbComport->setCurrentIndex(choiceEntry());  // cancelled: back to the entry chosen before
}

void TComportOptions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The watcher runs only between showEvent() and hideEvent(); its changes rebuild the list
    // while the dialog is up.
    watcher_.start();
    refreshPorts(watcher_.ports());  // the port names may lead elsewhere since the last showing
}

void TComportOptions::hideEvent(QHideEvent* event)
{
    watcher_.stop();
    QDialog::hideEvent(event);
}

void TComportOptions::fill(const ComportSettings& settings)
{
    // When this moves the index, the change handler stores the port name in nameChoice_ and
    // empties choice_. That is why choice_ is assigned further down, after this call.
    cbComport->setCurrentIndex(settings.portIndex >= 0 && settings.portIndex < portNameCount ? settings.portIndex
                                                                                             : -1);
    cbBaudrate->setCurrentIndex(baudRateOf(settings.baudIndex) > 0 ? settings.baudIndex : -1);
    leDevice->setText(QString::number(settings.deviceAddress));
    paths_ = settings.portPaths;
    // A device chosen beyond the names is shown as such once the list is built.
    choice_ = chosenDevice(settings);
    // refreshPorts() lists network ports from networkDevices_, so a port that comes from the
    // settings must be added there to get an entry of its own.
    if (isNetworkPort(choice_) && !networkDevices_.contains(choice_))
        networkDevices_ << choice_;
    showNameTips(watcher_.ports());
}

bool TComportOptions::execute(ComportSettings& settings)
{
    // target_ is valid only while exec() runs. With it null, bOKClick() still checks the number
    // and closes the dialog but writes no settings.
    target_ = &settings;
    paths_ = settings.portPaths;
    const int result = exec();
    target_ = nullptr;
    return result == QDialog::Accepted;
}

void TComportOptions::bOKClick()
{
    // A number outside 1..255 would reach no terminal or all of them (0 broadcasts).
    int typed = 0;
    // Only a proper number outside the range is stopped here: 300 keeps the dialog open. Text that
    // is no number passes on, is reported further down and leaves the old address, while the port
    // and the rate are applied and the dialog closes.
    if (strToIntStrict(leDevice->text(), typed) && !isTerminalAddress(typed)) {
        showMessage(QStringLiteral("Номер терминала должен быть от %1 до %2").arg(firstTerminalAddress).arg(lastTerminalAddress),
                    QStringLiteral("Ошибка"));
        leDevice->setFocus();
        leDevice->selectAll();
        return;
    }
    if (target_) {
        target_->baudIndex = cbBaudrate->currentIndex();
        const int entry = cbComport->currentIndex();
        if (const QString device = entryDevice(entry); !device.isEmpty()) {
            assignPortName(*target_, device, watcher_.ports());  // kept behind a port name
        } else {
            // The network entry is stored as -1, the same value an empty box gives by itself.
            target_->portIndex = entry == networkEntry() ? -1 : entry;
            target_->portChoice.clear();
        }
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
