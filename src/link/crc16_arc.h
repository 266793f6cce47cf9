#pragma once

#include <cstdint>
#include <span>

namespace telsoren::link {

// CRC-16/ARC (reflected 0x8005, init 0, no final XOR, check value 0xBB3D): the boot loader echoes it for
// each firmware block, header included.
uint16_t Crc16Arc(std::span<const uint8_t> bytes);

}  // namespace telsoren::link
