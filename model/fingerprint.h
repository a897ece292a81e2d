// The fingerprint of a configuration: CRC-32 of its 326 registers, high byte
// first, as 8 uppercase hexadecimal digits. The same configuration gives the
// same fingerprint everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "model/config_image.h"

// CRC-32 (polynomial 0x04C11DB7 reflected, initial and final value 0xFFFFFFFF).
uint32_t crc32(const uint8_t* bytes, std::size_t length);

uint32_t configFingerprint(const ConfigImage& image);
std::string fingerprintText(const ConfigImage& image);
