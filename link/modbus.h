// Modbus RTU framing: CRC, request frames, the receive buffer and the reply check.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/MODBUS (polynomial 0xA001 reflected, start 0xFFFF). Sent low byte first.
uint16_t crcUpdate(uint16_t crc, uint8_t byte);
uint16_t crc16(const uint8_t* data, std::size_t length);
