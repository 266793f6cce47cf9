#pragma once

#include <cstdint>
#include <span>

namespace telsoren::fcsim {

// CRC-16/ARC (reflected 0x8005, init 0, no final XOR): what the boot loader echoes for each block.
uint16_t Crc16Arc(std::span<const uint8_t> bytes);

}  // namespace telsoren::fcsim
