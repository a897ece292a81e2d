/*
 * Builds upper-case hexadecimal text; the fixed-width functions all rest on appendHex.
 */
#include "model/hex_text.h"

void appendHex(std::string& text, uint32_t value, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    // Takes four bits per turn from the top: 0x2A with 2 digits gives "2", then "A". Digits above
    // the requested count are dropped.
    for (int k = digits - 1; k >= 0; --k)
        text += hex[(value >> (4 * k)) & 0xF];
}

std::string hex4(uint16_t value)
{
    std::string text;
    appendHex(text, value, 4);
    return text;
}

std::string hex8(uint32_t value)
{
    std::string text;
    appendHex(text, value, 8);
    return text;
}

std::string hexBytes(const uint8_t* bytes, std::size_t length)
{
    std::string text;
    text.reserve(3 * length);
    for (std::size_t i = 0; i < length; ++i) {
        appendHex(text, bytes[i], 2);
        text += ' ';
    }
    return text;
}
