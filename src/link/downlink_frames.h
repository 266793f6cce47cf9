#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "link/telemetry_state.h"

// Frames from the PC to the flight controller: AA AF code len payload sum, 16-bit values high byte first.
namespace telsoren::link {

inline constexpr uint8_t kDownlinkHeader0 = 0xAA;
inline constexpr uint8_t kDownlinkHeader1 = 0xAF;

// The frame's function code, byte 2.
enum class DownlinkCode : uint8_t {
    Calibrate = 0x01,      ///< one byte, a CalibrateCommand
    Read = 0x02,           ///< one byte, a ReadRequest
    Rc = 0x03,             ///< the RC channels
    FirstPidGroup = 0x10,  ///< groups 1 to 6 are 0x10 to 0x15
    LastPidGroup = 0x15,
    Boot = 0xF0,           ///< a boot-loader command (its own layout, no checksum)
    FirmwareBlock = 0xFA,  ///< a firmware block (its own layout, CRC-16 sent after it)
};

constexpr uint8_t CodeByte(DownlinkCode code) { return static_cast<uint8_t>(code); }

// The payload byte of a DownlinkCode::Calibrate frame.
enum class CalibrateCommand : uint8_t {
    Accelerometer = 0x01,
    Gyroscope = 0x02,
    Compass = 0x04,
    ZeroBarometer = 0x05,
};

// The payload byte of a DownlinkCode::Read frame.
enum class ReadRequest : uint8_t {
    AllPid = 0x01,  ///< the FC answers with its PID frames 0x10 to 0x15
};

constexpr uint8_t CodeByte(CalibrateCommand command) { return static_cast<uint8_t>(command); }
constexpr uint8_t CodeByte(ReadRequest request) { return static_cast<uint8_t>(request); }

inline constexpr int kPidGroups = 6;
inline constexpr int kRcChannels = 10;
inline constexpr int kCommandFrameSize = 6;
inline constexpr int kRcFrameSize = 25;

// The port's plain write as the frame senders need it: no counting, no closing on failure.
class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    virtual bool IsOpen() const = 0;
    // Writes all bytes in one call; false when the write failed.
    virtual bool WritePlain(std::span<const uint8_t> bytes) = 0;
};

// Low 8 bits of the sum of every byte.
uint8_t DownlinkChecksum(std::span<const uint8_t> bytes);

// A whole frame for a function code and its payload (at most 255 bytes), checksum appended.
std::vector<uint8_t> BuildDownlinkFrame(uint8_t function, std::span<const uint8_t> payload);

// Values per PID group: nine (three rows of P, I, D) for groups 1 to 5, six for group 6.
int PidValuesInGroup(int group);

// The PID frame of group, function 0x0F + group. Values are sent as unsigned 16-bit, high byte first; a group
// outside 1 to 6 or a value count that does not match the group gives an empty frame.
std::vector<uint8_t> BuildPidFrame(int group, std::span<const int> values);

// The 25-byte RC frame (function 0x03): throttle, yaw, roll, pitch, AUX1 to AUX6. Values outside
// 0 to 65535 go out as their low 16 bits, which the FC reads as a signed 16-bit number.
std::array<uint8_t, kRcFrameSize> BuildRcFrame(std::span<const int, kRcChannels> values);

std::array<uint8_t, kCommandFrameSize> BuildCommandFrame(DownlinkCode function, uint8_t code);

// One-byte command frames. Nothing is sent while the port is closed; a written frame adds 6 to TxCount.
// True when the frame was written.
bool SendCalibrateCommand(FrameWriter& port, LinkCounters& counters, CalibrateCommand command);
bool SendReadCommand(FrameWriter& port, LinkCounters& counters, ReadRequest request);

// Bytes from hex text as typed in the send box: every non-digit separates, each pair of digits is a
// byte, and a digit standing alone is a byte of its own.
std::vector<uint8_t> HexTextToBytes(std::string_view text);

}  // namespace telsoren::link
