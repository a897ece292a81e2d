// What the device link reports: the operations, the notices of a run, why a run
// failed, a run's result, and the question before writing an empty configuration.
// Whoever started the run decides how the user sees them (the window: boxes;
// ramvel_cli: lines).
#pragma once

#include "modbus/line_diagnosis.h"

#include <QString>
#include <vector>

enum ExchangeMode : int {
    emIdle = 0,
    emStart = 1,
    emStop = 2,
    emReadAll = 17,
    emWriteAll = 18,
    emReadSelected = 33,
    emWriteSelected = 34,
    emResetAll = 91,
};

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

// progressChanged's position when the progress goes away.
constexpr int progressHidden = -1;

// Something the user must be told about a run, with its text, the run's mode and
// the port's last error then (what the box's advice may name).
struct ExchangeMessage {
    ExchangeNotice notice = ExchangeNotice::noReply;
    QString text;
    ExchangeMode mode = emIdle;
    QString portError;
    QString diagnosis;      // a failed transfer: the likely cause from the bytes heard
    int exceptionCode = 0;  // the terminal refused with it
};

// What a try met that brought no valid reply.
struct TryFault {
    enum Kind {
        noReply,    // nothing within the window
        damaged,    // no whole frame: length, CRC, byte count
        foreign,    // a whole frame of another request (why: "терминал 2 вместо 1")
        exception,  // the terminal refused, with its code
        stray,      // bytes while no request awaited them (a late or repeated reply)
    };
    Kind kind = noReply;
    QString why;
    int exceptionCode = 0;
    int transaction = 0;  // the position of the request in the run's list
    bool operator==(const TryFault&) const = default;
};

// What a run ended with.
struct ExchangeResult {
    ExchangeMode mode = emIdle;
    ExchangeFailure failure = ExchangeFailure::none;
    QString failureText;    // the line the log ends with after a failure
    QString diagnosis;      // a failed transfer: the likely cause from the bytes heard ("Причина: …")
    LineCause cause = LineCause::nothing;  // and which it is
    int exceptionCode = 0;  // the last judged reply was this refusal (0: none)
    int blocksTransferred = 0;  // of a Read all or Write all, all of them after a success
    int blocksInTransfer = 0;
    bool blockInFlight = false;  // the request of the next block went out and its reply was lost
    int tab = 0;  // the element of a selected transfer or a command
    int row = 0;
    std::vector<ExchangeMessage> messages;  // in the order they arose
    std::vector<TryFault> faults;           // what each try without a valid reply met, in order

    bool success() const { return failure == ExchangeFailure::none; }
};
