// Upper-case hexadecimal text: the one formatter behind the file format, the
// frame logs and the field texts of the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Appends the low `digits` hexadecimal digits of value (0..8), most significant first.
void appendHex(std::string& text, uint32_t value, int digits);

// "00FF" and "3FC00000": 4 and 8 digits.
std::string hex4(uint16_t value);
std::string hex8(uint32_t value);

// Every byte as two digits followed by a blank: "01 03 00 04 ".
std::string hexBytes(const uint8_t* bytes, std::size_t length);
inline std::string hexBytes(const std::vector<uint8_t>& bytes)
{
    return hexBytes(bytes.data(), bytes.size());
}
