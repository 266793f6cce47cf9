#pragma once

#include <cstdint>

// The messages from the flight controller: AA AA code len payload sum.
namespace telsoren::link {

enum class UplinkCode : uint8_t {
    None = 0x00,  ///< carries nothing; skipped
    Status = 0x01,
    Sensors = 0x02,
    Receiver = 0x03,
    Gps = 0x04,
    Voltages = 0x05,
    Motors = 0x06,
    FirstPidGroup = 0x10,  ///< groups 1 to 6 are 0x10 to 0x15
    LastPidGroup = 0x15,
    AngleOffsets = 0x16,
    BootAndAck = 0xF0,
    FirstUser = 0xF1,  ///< the user-declared frames 0xF1 to 0xFA
    LastUser = 0xFA,
};

constexpr uint8_t CodeByte(UplinkCode code) { return static_cast<uint8_t>(code); }

constexpr bool IsPidGroupCode(uint8_t code)
{
    return code >= CodeByte(UplinkCode::FirstPidGroup) && code <= CodeByte(UplinkCode::LastPidGroup);
}

constexpr bool IsUserCode(uint8_t code)
{
    return code >= CodeByte(UplinkCode::FirstUser) && code <= CodeByte(UplinkCode::LastUser);
}

// Byte 12 of the status message; any other value leaves the armed flag as it was.
enum class ArmByte : uint8_t { Disarmed = 0xA0, Armed = 0xA1 };

// First payload byte of a BootAndAck message.
enum class BootAckKind : uint8_t {
    Boot = 0xAA,  ///< a boot-loader step follows
    Ack = 0xBA,   ///< a checksum acknowledgement follows, high byte first
};

// Second payload byte of a boot-loader message.
enum class BootStep : uint8_t { Hello = 0x00, BoardInfo = 0x01, BootInfo = 0x02 };

}  // namespace telsoren::link
