#pragma once

#include <cstdint>
#include <span>

namespace telsoren::platform {

// CRC-32 as zip and PNG have it (reflected 0x04C11DB7, init and final XOR 0xFFFFFFFF, check value 0xCBF43926):
// chart files and link records carry it. `previous` is the CRC of the bytes before, so that a long input can
// be fed in pieces.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t previous = 0);

}  // namespace telsoren::platform
