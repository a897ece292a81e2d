/*
 * Turns the bytes heard after each failed try of one request into a single likely cause with a
 * Russian line explaining it. diagnoseLine runs diagnoseTry on every try, keeps the result with
 * the highest weight, then settles its count and has causeText word it. diagnoseTry is a chain of
 * tests in which the first match returns, so their order matters: echo settings, silence, an
 * exception, another master's request, a foreign reply, a lost head, and last what cannot be
 * framed. No state outlives a call, and the helpers work on copies of the bytes.
 */
#include "modbus/line_diagnosis.h"

#include <algorithm>
#include <optional>

namespace {

// Which cause speaks loudest when tries differ: the terminal's own word first,
// then what proves a fault of the line, then what is only its absence.
int weight(LineCause cause)
{
    // The ranks are distinct, so two different causes never tie. nothing has 0 because
    // diagnoseLine starts from it, and any other cause must be able to replace it.
    switch (cause) {
    case LineCause::exception: return 10;
    case LineCause::echoKept: return 9;
    case LineCause::echoMissing: return 8;
    case LineCause::otherMaster: return 7;
    case LineCause::lostHead: return 6;
    case LineCause::otherTerminal: return 5;
    case LineCause::noFrame: return 4;
    case LineCause::damaged: return 3;
    case LineCause::foreign: return 2;
    case LineCause::echoOnly: return 1;
    case LineCause::nothing: return 0;
    }
    return 0;
}

bool crcOk(const std::vector<uint8_t>& bytes, std::size_t at, std::size_t length)
{
    // Running the CRC over a frame together with its own CRC, low byte first, leaves 0, so no
    // comparison is needed. The bounds test comes before crc16 because the length may come from a
    // byte count in noise and point past the end.
    return length >= 4 && at + length <= bytes.size() && crc16(bytes.data() + at, length) == 0;
}

// A master's request frame inside `bytes` other than `ours` (requestFrameLength: a
// length no reply of theirs has).
std::optional<std::vector<uint8_t>> requestFrameIn(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& ours)
{
    // Every offset is tried, since the other master's frame may follow noise or part of a reply.
    // After a miss the search moves on by one byte, not by a frame, because a length read at a
    // wrong offset means nothing.
    for (std::size_t at = 0; at + fixedRequestLength <= bytes.size(); ++at) {
        const std::size_t length = requestFrameLength(bytes.data() + at, bytes.size() - at);
        if (length == 0 || !crcOk(bytes, at, length))
            continue;
        // A read reply of 8 bytes cannot be (5 + 2n is odd), nor a write's echo of 9 + 2n.
        std::vector<uint8_t> frame(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        // Our own request can still turn up here, for instance as an echo behind a stray byte. It
        // is passed over and the search goes on.
        if (frame != ours)
            return frame;
    }
    return std::nullopt;
}

// The first bytes of the reply to `expected` that it must begin with whatever
// registers it carries.
std::vector<uint8_t> knownHead(const ExpectedReply& expected)
{
    const uint8_t address = static_cast<uint8_t>(expected.address);
    // A read reply is predictable for three bytes: reading 8 registers from terminal 1 must begin
    // 01 03 10. A write's echo is known for six, all but its CRC.
    if (expected.function == functionReadHolding)
        return {address, static_cast<uint8_t>(functionReadHolding), static_cast<uint8_t>(2 * expected.count)};
    return {address, static_cast<uint8_t>(expected.function), highByte(expected.start), lowByte(expected.start),
            highByte(expected.count), lowByte(expected.count)};
}

// How many first bytes the reply in `heard` misses (0: not such a reply): the
// known head's first bytes put before it make a whole reply or exception.
int missingHead(const std::vector<uint8_t>& heard, const ExpectedReply& expected)
{
    if (heard.empty())
        return 0;
    const std::vector<uint8_t> head = knownHead(expected);
    // Each k puts the first k head bytes back and tests the result. With 8 registers read from
    // terminal 1, a whole reply has 21 bytes; if 20 arrive starting 03 10, then k = 1 restores 01,
    // both length and CRC fit, and 1 is returned. Asking for the exact length as well as the CRC
    // keeps a chance CRC match from counting.
    for (std::size_t k = 1; k <= head.size(); ++k) {
        std::vector<uint8_t> whole(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(k));
        whole.insert(whole.end(), heard.begin(), heard.end());
        const int length = static_cast<int>(whole.size());
        if (crc16(whole.data(), whole.size()) == 0 && (length == replyLength(expected)))
            return static_cast<int>(k);
    }
    // An exception reply misses its terminal number, or that and its function.
    const uint8_t exceptionHead[] = {static_cast<uint8_t>(expected.address),
                                     static_cast<uint8_t>(expected.function | exceptionFlag)};
    // Two bytes are the most that can be restored, as the exception code after them is not known
    // beforehand.
    for (std::size_t k = 1; k <= 2; ++k) {
        std::vector<uint8_t> whole(exceptionHead, exceptionHead + k);
        whole.insert(whole.end(), heard.begin(), heard.end());
        if (whole.size() == static_cast<std::size_t>(exceptionReplyLength) && crc16(whole.data(), whole.size()) == 0)
            return static_cast<int>(k);
    }
    return 0;
}

std::string plural(int n, const char* one, const char* few, const char* many)
{
    // Russian plural forms: 1 and 21 take `one`, 2 to 4 and 22 take `few`, the rest `many`. The
    // teens are tested on the last two digits first, so 11 and 112 take `many` despite ending in 1
    // and 2.
    const int tens = n % 100;
    const int units = n % 10;
    const char* word = (tens >= 11 && tens <= 14) ? many : units == 1 ? one : (units >= 2 && units <= 4) ? few : many;
    return std::to_string(n) + " " + word;
}

std::string triesText(int tries)
{
    return plural(tries, "попытку", "попытки", "попыток");
}

std::string causeText(const LineDiagnosis& d, const LineEvidence& e, int tries)
{
    const int ours = e.expected.address & 0xFF;
    switch (d.cause) {
    case LineCause::nothing:
        return "Причина: за " + triesText(tries) +
               " не пришло ни байта — терминал молчит: проверьте кабель, питание, номер терминала и скорость";
    case LineCause::echoOnly:
        return "Причина: эхо — вернулся только наш запрос (" + triesText(tries) +
               "): адаптер возвращает отправленное, но терминал не отвечает: проверьте номер терминала, скорость "
               "и линию за адаптером";
    case LineCause::noFrame:
        return "Причина: пришло " + plural(d.count, "байт", "байта", "байт") + ", но ни одного кадра на скорости " +
               std::to_string(e.baud) + " — у терминала другая скорость или перепутаны провода A и B";
    case LineCause::lostHead:
        return "Причина: ответ пришёл без первых байтов (" + std::to_string(d.count) +
               ") — линия переключается на приём слишком поздно: уменьшите задержку RTS после передачи "
               "или смените «Направление RS-485»";
    case LineCause::otherMaster:
        return "Причина: на линии запросы другого ведущего (к терминалу " + std::to_string(d.terminal) +
               ") — на линии может быть только один ведущий: отключите другую программу или устройство";
    case LineCause::otherTerminal:
        return "Причина: ответил терминал " + std::to_string(d.terminal) + " вместо " + std::to_string(ours) +
               " — проверьте номер терминала в настройках";
    case LineCause::exception:
        return "Причина: " + exceptionText(d.exceptionCode, ours);
    case LineCause::damaged:
        return "Причина: ответы терминала искажены (" + triesText(tries) +
               ") — помехи или плохой контакт на линии: проверьте экран, заземление и терминатор";
    case LineCause::foreign:
        return "Причина: пришёл ответ на другой запрос — ответ запаздывает: увеличьте таймаут ответа";
    case LineCause::echoKept:
        return "Причина: эхо — адаптер возвращает каждый запрос перед ответом, а «Эхо адаптера» — «нет»: "
               "выберите «авто»";
    case LineCause::echoMissing:
        return "Причина: ответ пришёл без эха, а «Эхо адаптера» — «всегда»: выберите «авто»";
    }
    return {};
}

}  // namespace

LineDiagnosis diagnoseTry(const std::vector<uint8_t>& request, const ExpectedReply& expected,
                          const std::vector<uint8_t>& heard, EchoMode echo)
{
    LineDiagnosis d;
    // The bytes say whether the adapter echoes, whatever the setting says.
    const EchoCheck check = checkEcho(request, heard, EchoMode::automatic);
    // More bytes than the request must have come: an echo with nothing behind it is echoOnly
    // below, which points at the terminal and not at the setting.
    if (check.state == EchoState::removed && echo == EchoMode::never && heard.size() > request.size()) {
        d.cause = LineCause::echoKept;
        return d;
    }
    // Anything that decodes as a whole frame will do, even a foreign one or an exception, since it
    // shows that bytes arrive intact without an echo. Damaged bytes prove nothing about the
    // setting and go on to the later tests.
    if (echo == EchoMode::always && check.state == EchoState::none &&
        decodeReply(heard, expected).kind != ReplyKind::damaged) {
        d.cause = LineCause::echoMissing;
        return d;
    }
    std::vector<uint8_t> rest = heard;
    // A partial echo is left in place, because a reply may begin with the same bytes as the
    // request, such as its address and function.
    if (check.state == EchoState::removed)
        rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(check.echoBytes));
    // Past this return `rest` has at least one byte, which the uses of rest[0] below rely on.
    if (rest.empty()) {
        d.cause = check.state == EchoState::removed ? LineCause::echoOnly : LineCause::nothing;
        return d;
    }
    const Reply reply = decodeReply(rest, expected);
    if (reply.kind == ReplyKind::exception) {
        d.cause = LineCause::exception;
        d.exceptionCode = reply.exceptionCode;
        return d;
    }
    // Must come before the foreign test. Another master's request with a function other than 3 or
    // 16 passes decodeReply's frame check as well, and would be reported as a reply from the
    // terminal it was addressed to.
    if (const auto frame = requestFrameIn(rest, request)) {
        d.cause = LineCause::otherMaster;
        d.terminal = (*frame)[0];
        return d;
    }
    if (reply.kind == ReplyKind::foreign) {
        // With our terminal number, the mismatch lies in the function, the byte count or the
        // registers, so this terminal answered some other request.
        const bool otherNumber = rest[0] != (expected.address & 0xFF);
        d.cause = otherNumber ? LineCause::otherTerminal : LineCause::foreign;
        d.terminal = rest[0];
        return d;
    }
    if (const int missing = missingHead(rest, expected)) {
        d.cause = LineCause::lostHead;
        d.count = missing;
        return d;
    }
    // The exception flag is masked off so that a garbled exception reply still counts as ours.
    // When a single byte came, the address alone decides.
    const bool ourHead = rest[0] == (expected.address & 0xFF) &&
                         (rest.size() < 2 || (rest[1] & ~exceptionFlag) == expected.function);
    d.cause = ourHead ? LineCause::damaged : LineCause::noFrame;
    d.count = static_cast<int>(rest.size());
    return d;
}

LineDiagnosis diagnoseLine(const LineEvidence& evidence)
{
    LineDiagnosis best;
    int heardBytes = 0;
    for (const std::vector<uint8_t>& heard : evidence.tries) {
        const LineDiagnosis d = diagnoseTry(evidence.request, evidence.expected, heard, evidence.echo);
        // Unframed bytes are summed over the tries, whichever cause wins in the end.
        if (d.cause == LineCause::noFrame)
            heardBytes += d.count;
        // Strictly greater, so among tries with the same cause the first one supplies the terminal
        // number, exception code or missing count.
        if (weight(d.cause) > weight(best.cause))
            best = d;
    }
    // Tries of 3 and 5 unframed bytes leave 3 in `best`, from the first; the text must give 8.
    if (best.cause == LineCause::noFrame)
        best.count = heardBytes;
    // An empty list of tries is worded as one silent try, not as zero.
    const int tries = static_cast<int>(std::max<std::size_t>(evidence.tries.size(), 1));
    // For the remaining causes `count` means tries, which also replaces the byte count diagnoseTry
    // stored for damaged.
    if (best.cause != LineCause::noFrame && best.cause != LineCause::lostHead)
        best.count = tries;
    best.text = causeText(best, evidence, tries);
    return best;
}
