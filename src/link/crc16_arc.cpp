/*
 * Computes CRC-16/ARC one byte at a time from a 256-entry table built at compile time.
 */
#include "link/crc16_arc.h"

#include <array>

namespace telsoren::link {

namespace {

constexpr std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            // Each entry is its index run through eight reflected shift-and-XOR steps.
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

}  // namespace

uint16_t Crc16Arc(std::span<const uint8_t> bytes)
{
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        // The low byte of the running CRC, combined with the input byte, picks the entry; the high
        // byte shifts down into it.
        crc = static_cast<uint16_t>(kTable[(crc ^ b) & 0xFF] ^ (crc >> 8));
    }
    return crc;
}

}  // namespace telsoren::link
