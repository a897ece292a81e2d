// What the device link reports to its host: the notices of a run, why a run
// failed, and the question before writing an empty configuration. The host
// decides how the user sees them (the window: boxes; ramvel_cli: lines).
#pragma once

#include <QString>

enum class ExchangeNotice {
    portNotOpened,  // the port could not be opened; nothing was sent
    writeFailed,    // a byte could not be written to the port (once per run)
    writeAllDone,   // Write all succeeded
    readAllDone,    // Read all succeeded
    noReply,        // the last repetition got no reply: the run failed
    dataLoss,       // the last repetition got a bad reply: the run failed
    badAddress,     // the terminal number addresses no single terminal; nothing was sent
    lineLost,       // the line broke during the run (adapter pulled, peer gone): the run ended at once
};

// Why a run ended without success, or did not start; none for a success.
// stopped: the user ended the run between two transactions.
// lineLost: the line broke during the run, which ended at once.
enum class ExchangeFailure { none, portNotOpened, badAddress, noReply, dataLoss, stopped, lineLost };

// The text of a notice, as the window's box and ramvel_cli show it; empty for
// badAddress and lineLost, whose texts name the number (terminalAddressError,
// exchange_engine.h) or the port (lineLostText).
QString noticeText(ExchangeNotice notice);

// Whether a notice ends a run without success or keeps it from starting (any
// notice but the two successes and the write warning).
bool isFailureNotice(ExchangeNotice notice);

// Asked before Write all of a configuration that counts as empty.
QString emptyWriteQuestion();

// How far a failed Write all got: "Записано блоков: 19 из 41."; with a block in
// flight (sent, its reply lost) "Записано блоков: 19 или 20 из 41.".
QString writtenBlocksText(int blocks, int total, bool blockInFlight = false);

// The line broke during a run: "Ошибка: линия потеряна: порт COM1 (/dev/ttyUSB0) — устройство отключено."
QString lineLostText(const QString& portName, const QString& device, const QString& reason);
