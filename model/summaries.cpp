/*
 * Turns image data into the text lines that describe elements. elementSummary picks the summary
 * for a kind; each summary checks its index with validIndex, then joins labelled values, sending
 * reals through formatReal and commands through commandText. formatReal takes its digits from
 * roundTo7Digits and itself decides where the point and the exponent go, so the C locale does not
 * affect the result.
 */
#include "model/summaries.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "model/command_catalogue.h"

namespace {

bool validIndex(int kind, int i)
{
    // Kept in a variable because assert vanishes under NDEBUG, while the callers still need the
    // answer.
    const bool ok = i >= 0 && i < rowCount(kind);
    assert(ok && "element index outside its kind");
    return ok;
}

// Digits d1..dk (k <= 7, no trailing zeros) and E with |x| = 0.d1..dk * 10^E.
// The float is widened to double exactly, and "%.120e" prints that double's
// exact decimal expansion (a float has at most 112 significant digits), so the
// rounding to 7 digits below sees the true value: half away from zero.
void roundTo7Digits(double magnitude, std::string& digits, int& exponent)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.120e", magnitude);
    // Read the digits around whatever decimal point the C locale puts there.
    std::string all;
    const char* p = buf;
    for (; *p != '\0' && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            all += *p;
    // printf puts one digit before the point and this form none, hence the + 1: 100 prints as
    // 1.000…e+02 and gives exponent 3.
    exponent = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;

    digits = all.substr(0, 7);
    const char next = all.size() > 7 ? all[7] : '0';  // the eighth significant digit
    if (next >= '5') {
        // The carry runs left through nines. 0.01f is really 0.00999999977…, seven nines and then
        // a 7, so all seven turn to 0, a 1 goes in front, the surplus last digit is dropped and
        // the exponent rises from -2 to -1.
        int k = 6;
        while (k >= 0 && digits[k] == '9')
            digits[k--] = '0';
        if (k >= 0) {
            ++digits[k];
        } else {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        }
    }
    // The first digit of a non-zero magnitude is not 0, so at least one digit remains; formatReal
    // relies on that when it reads digits[0].
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
}

}  // namespace

std::string commandText(CommandSlot slot)
{
    const CommandEntry& e = entryAt(indexOfCode(slot.code));
    std::string text = e.listName;
    // A largest parameter of 1 leaves no choice, so N is not shown.
    if (slot.code != 0 && e.maxParameter > 1)
        text += std::to_string(slot.parameter);
    return text;
}

std::string formatReal(float x)
{
    // signbit also sees the sign of a NaN, which a comparison with 0 would miss.
    const bool signBit = std::signbit(x);
    if (std::isinf(x))
        return signBit ? "-INF" : "INF";
    if (std::isnan(x))
        return signBit ? "-NAN" : "NAN";
    if (x == 0.0f)
        return "0";  // negative zero too: it is not a negative value

    std::string digits;
    int exponent = 0;
    roundTo7Digits(std::fabs(static_cast<double>(x)), digits, exponent);
    const int k = static_cast<int>(digits.size());

    std::string out = signBit ? "-" : "";
    // A positive exponent is the number of digits before the point: 98.5 is "985" with 2, and 100
    // is "1" with 3, padded with zeros. 0.05 is "5" with -1 and gets one zero after the point.
    if (exponent >= -3 && exponent <= 7) {
        if (exponent <= 0) {
            out += "0.";
            out.append(static_cast<size_t>(-exponent), '0');
            out += digits;
        } else if (k <= exponent) {
            out += digits;
            out.append(static_cast<size_t>(exponent - k), '0');
        } else {
            out += digits.substr(0, exponent);
            out += '.';
            out += digits.substr(exponent);
        }
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        // 10000000 has exponent 8 here and becomes "1E7", without a plus sign or padding.
        out += std::to_string(exponent - 1);
    }
    return out;
}

std::string inputSummary(const ConfigImage& image, int i)
{
    if (!validIndex(ekInput, i))
        return {};
    std::string text;
    for (int line = 0; line < inputCommandLines; ++line)
        text += commandText(image.inputCommand(i, line)) + "; ";
    return text;
}

std::string outputSummary(const ConfigImage& image, int i)
{
    if (!validIndex(ekOutput, i))
        return {};
    std::string text = "Порог1=" + formatReal(image.threshold1(i));
    text += "; Порог2=" + formatReal(image.threshold2(i)) + "; ";
    text += " Корр.=" + formatReal(image.correction(i)) + "; ";
    text += "Нач.сост.=";
    // This setting and the next two are bit i of masks that all outputs share. Output 2 of the
    // demo program has the last two set and shows "отн." and "разгр.".
    text += image.maskBit(ElementField::initialStateMask, i) ? "акт." : "пасс.";
    text += "; Режим=";
    text += image.maskBit(ElementField::dosingModeMask, i) ? "отн." : "абс.";
    text += "; Напр.=";
    text += image.maskBit(ElementField::directionMask, i) ? "разгр." : "загр.";
    text += "; " + commandText(image.outputCommand(i)) + "; ";
    return text;
}

std::string timerSummary(const ConfigImage& image, int i)
{
    if (!validIndex(ekTimer, i))
        return {};
    return "Время=" + formatReal(image.timerTime(i)) + "; " +
           commandText(image.timerCommand(i)) + "; ";
}

std::string counterSummary(const ConfigImage& image, int i)
{
    if (!validIndex(ekCounter, i))
        return {};
    return "Счетчик=" + std::to_string(image.counterValue(i)) + "; " +
           commandText(image.counterCommand(i)) + "; ";
}

std::string elementSummary(const ConfigImage& image, int kind, int i)
{
    switch (kind) {
    case ekInput: return inputSummary(image, i);
    case ekOutput: return outputSummary(image, i);
    case ekTimer: return timerSummary(image, i);
    case ekCounter: return counterSummary(image, i);
    // An unknown kind gives an empty text quietly, whereas a bad index runs into the assert in
    // validIndex.
    default: return {};
    }
}
