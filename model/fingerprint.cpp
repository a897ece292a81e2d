/*
 * Reduces an image to a CRC-32 and its hexadecimal text. configFingerprint lays the registers out
 * as bytes and hands them to crc32, which uses a table built at compile time.
 */
#include "model/fingerprint.h"

#include <array>

#include "model/hex_text.h"

namespace {

constexpr std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // One turn per bit of the index, lowest bit first, hence the bit-reversed polynomial.
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crcTable = makeTable();

}  // namespace

uint32_t crc32(const uint8_t* bytes, std::size_t length)
{
    uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i)
        c = crcTable[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t configFingerprint(const ConfigImage& image)
{
    std::array<uint8_t, 2 * imageRegisterCount> bytes{};
    for (int r = 0; r < imageRegisterCount; ++r) {
        // Shifting fixes the byte order on any machine: 0x1234 gives 0x12, then 0x34.
        bytes[static_cast<std::size_t>(2 * r)] = static_cast<uint8_t>(image.reg(r) >> 8);
        bytes[static_cast<std::size_t>(2 * r + 1)] = static_cast<uint8_t>(image.reg(r) & 0xFFu);
    }
    return crc32(bytes.data(), bytes.size());
}

std::string fingerprintText(const ConfigImage& image)
{
    return hex8(configFingerprint(image));
}
