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

inline constexpr uint8_t kCalibrateFunction = 0x01;
inline constexpr uint8_t kReadFunction = 0x02;
inline constexpr uint8_t kRcFunction = 0x03;
inline constexpr uint8_t kFirstPidFunction = 0x10;

// Calibration command codes (function 0x01).
inline constexpr uint8_t kCalibrateAccelerometer = 0x01;
inline constexpr uint8_t kCalibrateGyroscope = 0x02;
inline constexpr uint8_t kCalibrateCompass = 0x04;
inline constexpr uint8_t kZeroBarometer = 0x05;
// Read request code (function 0x02): the FC answers with its PID frames 0x10 to 0x15.
inline constexpr uint8_t kReadAllPid = 0x01;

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

// The PID frame of function 0x0F + group. Values are sent as unsigned 16-bit, high byte first; a group
// outside 1 to 6 or a value count that does not match the group gives an empty frame.
std::vector<uint8_t> BuildPidFrame(int group, std::span<const int> values);

// The 25-byte RC frame (function 0x03): throttle, yaw, roll, pitch, AUX1 to AUX6. Values outside
// 0 to 65535 go out as their low 16 bits, which the FC reads as a signed 16-bit number.
std::array<uint8_t, kRcFrameSize> BuildRcFrame(std::span<const int, kRcChannels> values);

std::array<uint8_t, kCommandFrameSize> BuildCommandFrame(uint8_t function, uint8_t code);

// One-byte command frames. Nothing is sent while the port is closed; a written frame adds 6 to TxCount.
// True when the frame was written.
bool SendCalibrateCommand(FrameWriter& port, LinkCounters& counters, uint8_t code);
bool SendReadCommand(FrameWriter& port, LinkCounters& counters, uint8_t code);

// Bytes from hex text as typed in the send box: every non-digit separates, each pair of digits is a
// byte, and a digit standing alone is a byte of its own.
std::vector<uint8_t> HexTextToBytes(std::string_view text);

}  // namespace telsoren::link
