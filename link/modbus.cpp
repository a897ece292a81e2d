/*
 * Computes the frame check bit by bit, without a table; crc16() feeds a buffer through
 * crcUpdate(), and an empty one yields 0xFFFF.
 */
#include "link/modbus.h"

uint16_t crcUpdate(uint16_t crc, uint8_t byte)
{
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    return crc;
}

uint16_t crc16(const uint8_t* data, std::size_t length)
{
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
        crc = crcUpdate(crc, data[i]);
    return crc;
}
