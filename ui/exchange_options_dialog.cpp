/*
 * Lets the user edit the pacing and the RS-485 direction in a ComportSettings through a modal
 * dialog. execute drives it: fill puts the current values into the controls, exec waits for the
 * answer, and applied returns a copy with the controls' values, which replaces the caller's
 * settings only after OK. The two combo boxes have no separate mapping: an item's position is the
 * number of its enum value, in both directions. directionChanged keeps the RTS delays enabled only
 * while RTS does the switching.
 */
#include "ui/exchange_options_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

TExchangeOptions::TExchangeOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ExchangeOptions"));
    setWindowTitle(QStringLiteral("Параметры обмена"));
    // Naming the hints explicitly leaves the title bar with the close button and without the
    // context help button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // The suffix is for display only; value() still returns the bare number. The range also limits
    // what fill can set later.
    auto spin = [this](const char* name, int lowest, int highest, const QString& suffix) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(lowest, highest);
        box->setSuffix(suffix);
        return box;
    };
    seTimeout = spin("seTimeout", minResponseTimeoutMs, maxResponseTimeoutMs, QStringLiteral(" мс"));
    seRepetitions = spin("seRepetitions", 0, maxRepetitions, QString());
    // Starts at 1 and not 0, since a request has to cover at least one register.
    seBlock = spin("seBlock", 1, maxBlockRegisters, QString());
    seGap = spin("seGap", 0, maxRequestGapMs, QStringLiteral(" мс"));
    seRtsBefore = spin("seRtsBefore", 0, maxRtsDelayMs, QStringLiteral(" мс"));
    seRtsAfter = spin("seRtsAfter", 0, maxRtsDelayMs, QStringLiteral(" мс"));
    cbEcho = new QComboBox(this);
    cbEcho->setObjectName(QStringLiteral("cbEcho"));
    // The order must follow EchoMode, because fill and applied cast between the index and the
    // enum. An item inserted in the middle would change the meaning of those after it.
    cbEcho->addItems({QStringLiteral("авто"), QStringLiteral("всегда"), QStringLiteral("нет")});
    cbEcho->setToolTip(QStringLiteral("An adapter that returns what it sends: auto removes the echo when it "
                                      "comes (and says so once in the log)"));
    cbDirection = new QComboBox(this);
    cbDirection->setObjectName(QStringLiteral("cbDirection"));
    // The order must follow RtsDirection in the same way, and the item without RTS must stay
    // first: directionChanged takes any index above 0 as RTS switching.
    cbDirection->addItems({QStringLiteral("адаптер"), QStringLiteral("RTS высокий при передаче"),
                           QStringLiteral("RTS низкий при передаче")});
    cbDirection->setToolTip(QStringLiteral("Who switches an RS-485 line between sending and listening: the "
                                           "adapter itself, or RTS around every request"));
    seGap->setToolTip(QStringLiteral("Silence added before every request, for devices and gateways that need it"));
    // Connected after the items are added, so the index going from -1 to 0 does not call the slot;
    // fill sets the first state of the delay boxes.
    connect(cbDirection, &QComboBox::currentIndexChanged, this, &TExchangeOptions::directionChanged);
    seTimeout->setToolTip(QStringLiteral("Response timeout: no reply within it is \"no answer\""));
    seBlock->setToolTip(QStringLiteral("Registers per request of Read all and Write all (%1 as the terminal's blocks)")
                              .arg(exchangeBlockSize));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Время ожидания ответа"), seTimeout);
    form->addRow(QStringLiteral("Число повторов"), seRepetitions);
    form->addRow(QStringLiteral("Регистров в запросе"), seBlock);
    form->addRow(QStringLiteral("Пауза между запросами"), seGap);
    form->addRow(QStringLiteral("Эхо адаптера"), cbEcho);
    form->addRow(QStringLiteral("Направление RS-485"), cbDirection);
    form->addRow(QStringLiteral("Задержка RTS до передачи"), seRtsBefore);
    form->addRow(QStringLiteral("Задержка RTS после передачи"), seRtsAfter);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The captions are set by hand, so they do not depend on a Qt translation being loaded.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TExchangeOptions::fill(const ComportSettings& settings)
{
    // Works on adjusted copies, so opening the dialog and cancelling it leaves the caller's
    // settings as they were.
    const ExchangePacing p = clampedPacing(settings.pacing);
    const LineDirection d = clampedDirection(settings.direction);
    seTimeout->setValue(p.responseTimeoutMs);
    seRepetitions->setValue(p.repetitions);
    seBlock->setValue(p.blockRegisters);
    seGap->setValue(p.requestGapMs);
    cbEcho->setCurrentIndex(static_cast<int>(p.echo));
    cbDirection->setCurrentIndex(static_cast<int>(d.rts));
    seRtsBefore->setValue(d.delayBeforeMs);
    seRtsAfter->setValue(d.delayAfterMs);
    // Called directly because setCurrentIndex signals only a change: a new dialog already at index
    // 0 would send nothing and leave the delay boxes enabled.
    directionChanged();
}

// Takes the settings by value, so fields that have no control here, such as the port and the
// terminal number, pass through unchanged.
ComportSettings TExchangeOptions::applied(ComportSettings settings) const
{
    settings.pacing.responseTimeoutMs = seTimeout->value();
    settings.pacing.repetitions = seRepetitions->value();
    settings.pacing.blockRegisters = seBlock->value();
    settings.pacing.requestGapMs = seGap->value();
    // currentIndex is -1 when nothing is selected; max turns that into 0, the first item, before
    // the cast.
    settings.pacing.echo = static_cast<EchoMode>(std::max(cbEcho->currentIndex(), 0));
    settings.direction.rts = static_cast<RtsDirection>(std::max(cbDirection->currentIndex(), 0));
    // A disabled box still returns its number, so the delays are kept when the adapter does the
    // switching.
    settings.direction.delayBeforeMs = seRtsBefore->value();
    settings.direction.delayAfterMs = seRtsAfter->value();
    return settings;
}

bool TExchangeOptions::execute(ComportSettings& settings)
{
    fill(settings);
    if (exec() != QDialog::Accepted)
        return false;
    settings = applied(settings);
    return true;
}

void TExchangeOptions::directionChanged()
{
    // The delays belong to RTS switching.
    const bool switched = cbDirection->currentIndex() > 0;
    seRtsBefore->setEnabled(switched);
    seRtsAfter->setEnabled(switched);
}
