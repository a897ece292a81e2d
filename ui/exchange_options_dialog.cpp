#include "ui/exchange_options_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TExchangeOptions::TExchangeOptions(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ExchangeOptions"));
    setWindowTitle(QStringLiteral("Параметры обмена"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto spin = [this](const char* name, int lowest, int highest, const QString& suffix) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(lowest, highest);
        box->setSuffix(suffix);
        return box;
    };
    seTimeout = spin("seTimeout", minResponseTimeoutMs, maxResponseTimeoutMs, QStringLiteral(" мс"));
    seRepetitions = spin("seRepetitions", 0, maxRepetitions, QString());
    seBlock = spin("seBlock", 1, maxBlockRegisters, QString());
    seTimeout->setToolTip(QStringLiteral("Response timeout: no reply within it is \"no answer\""));
    seBlock->setToolTip(QStringLiteral("Registers per request of Read all and Write all (%1 as the terminal's blocks)")
                              .arg(exchangeBlockSize));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Время ожидания ответа"), seTimeout);
    form->addRow(QStringLiteral("Число повторов"), seRepetitions);
    form->addRow(QStringLiteral("Регистров в запросе"), seBlock);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TExchangeOptions::fill(const ExchangePacing& pacing)
{
    const ExchangePacing p = clampedPacing(pacing);
    seTimeout->setValue(p.responseTimeoutMs);
    seRepetitions->setValue(p.repetitions);
    seBlock->setValue(p.blockRegisters);
}

ExchangePacing TExchangeOptions::applied(ExchangePacing pacing) const
{
    pacing.responseTimeoutMs = seTimeout->value();
    pacing.repetitions = seRepetitions->value();
    pacing.blockRegisters = seBlock->value();
    return pacing;
}

bool TExchangeOptions::execute(ExchangePacing& pacing)
{
    fill(pacing);
    if (exec() != QDialog::Accepted)
        return false;
    pacing = applied(pacing);
    return true;
}
