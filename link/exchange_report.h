// What the device link reports: the operations, the notices of a run, why a run
// failed and what each of its tries met, a run's result, and the question before
// writing an empty configuration.
// Whoever started the run decides how the user sees them (the window: boxes;
// ramvel_cli: lines).
#pragma once

#include "modbus/line_diagnosis.h"

#include <QString>
#include <string>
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

// What a run tells the user beside its failure.
enum class ExchangeNotice {
    writeFailed,   // a frame could not be written to the port (once per run)
    writeAllDone,  // Write all succeeded
    readAllDone,   // Read all succeeded
};

// Why a run ended without success, or did not start; none for a success.
// portNotOpened, badAddress: nothing was sent. noReply, dataLoss: the last
// repetition got no reply, or a bad one (a refusal among them). stopped: the user
// ended the run between two transactions. lineLost: the line broke during the run
// (adapter pulled, peer gone), which ended at once.
enum class ExchangeFailure { none, portNotOpened, badAddress, noReply, dataLoss, stopped, lineLost };

QString noticeText(ExchangeNotice notice);
// The fixed text of portNotOpened, noReply and dataLoss; empty for the others,
// whose texts name the number (terminalAddressError, exchange_engine.h), the port
// (lineLostText) or the operation (stoppedLogLine).
QString fixedFailureText(ExchangeFailure failure);

// Asked before Write all of a configuration that counts as empty.
QString emptyWriteQuestion();

// How far a failed Write all got: "Записано блоков: 19 из 41."; with a block in
// flight (sent, its reply lost) "Записано блоков: 19 или 20 из 41.".
QString writtenBlocksText(int blocks, int total, bool blockInFlight = false);

// A phrase as a sentence of its own, its first letter a capital: "терминал отказал: …" -> "Терминал отказал: …".
QString asSentence(const std::string& phrase);

// The line broke during a run: "Ошибка: линия потеряна: порт COM1 (/dev/ttyUSB0) — устройство
// отключено."; `port` as TComPort::label names it.
QString lineLostText(const QString& port, const QString& reason);

// progressChanged's position when the progress goes away.
constexpr int progressHidden = -1;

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
    QString portError;      // portNotOpened: why (TComPort::lastError)
    QString diagnosis;      // a failed transfer: the likely cause from the bytes heard ("Причина: …")
    LineCause cause = LineCause::nothing;  // and which it is
    int blocksTransferred = 0;  // of a Read all or Write all, all of them after a success
    int blocksInTransfer = 0;
    bool blockInFlight = false;  // the request of the next block went out and its reply was lost
    int tab = 0;  // the element of a selected transfer or a command
    int row = 0;
    std::vector<ExchangeNotice> notices;  // in the order they arose
    std::vector<TryFault> faults;         // what each try without a valid reply met, in order

    bool success() const { return failure == ExchangeFailure::none; }
    // The code the terminal refused the last try with, when the run failed on that
    // refusal (dataLoss); else 0.
    int refusal() const;
};

// The code the last try was refused with (the last fault is its refusal), else 0.
int lastRefusal(const std::vector<TryFault>& faults);

// What the user is told of a failed run (the window's box, ramvel_cli's message):
// the failure's fixed text where it has one (a refusal too keeps "Ошибка: потеря
// данных."; the refusal itself is in failureText), else failureText. Empty for a
// success and a stop, which tell nothing.
QString failureMessage(const ExchangeResult& run);
