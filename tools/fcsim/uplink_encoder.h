#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "link/uplink_codes.h"

// The flight controller's side of the uplink: AA AA code len payload sum, values high byte first.
// Samples hold wire units, so a test can compare what was sent with what the ground station decoded.
namespace telsoren::fcsim {

using link::UplinkCode;
inline constexpr uint8_t kStatusCode = link::CodeByte(UplinkCode::Status);
inline constexpr uint8_t kSensorsCode = link::CodeByte(UplinkCode::Sensors);
inline constexpr uint8_t kReceiverCode = link::CodeByte(UplinkCode::Receiver);
inline constexpr uint8_t kGpsCode = link::CodeByte(UplinkCode::Gps);
inline constexpr uint8_t kVoltagesCode = link::CodeByte(UplinkCode::Voltages);
inline constexpr uint8_t kMotorsCode = link::CodeByte(UplinkCode::Motors);
inline constexpr uint8_t kFirstPidCode = link::CodeByte(UplinkCode::FirstPidGroup);
inline constexpr uint8_t kBootAndAckCode = link::CodeByte(UplinkCode::BootAndAck);
inline constexpr uint8_t kFirstUserCode = link::CodeByte(UplinkCode::FirstUser);
inline constexpr uint8_t kLastUserCode = link::CodeByte(UplinkCode::LastUser);
inline constexpr int kMaxUplinkPayload = 51;

inline constexpr uint8_t kArmed = static_cast<uint8_t>(link::ArmByte::Armed);
inline constexpr uint8_t kDisarmed = static_cast<uint8_t>(link::ArmByte::Disarmed);

struct StatusSample {
    int16_t angleX = 0;         ///< p0, roll, 0.01 degree
    int16_t angleY = 0;         ///< p2, pitch, 0.01 degree
    int16_t angleZ = 0;         ///< p4, yaw, 0.01 degree
    int16_t altCsb = 0;         ///< p6, ultrasonic altitude, mm
    int32_t altPrs = 0;         ///< p8, barometric altitude, cm
    uint8_t armed = kDisarmed;  ///< p12, 0xA1 armed, 0xA0 disarmed
};

struct SensorSample {
    std::array<int16_t, 9> values{};  ///< p0.., accelerometer, gyroscope, magnetometer, x y z each
};

struct ReceiverSample {
    std::array<uint16_t, 10> channels{};  ///< p0.., throttle, yaw, roll, pitch, AUX1..AUX6
};

struct GpsSample {
    int32_t latitude = 0;   ///< p0, degrees * 1e7
    int32_t longitude = 0;  ///< p4, degrees * 1e7
    float alt = 0;          ///< p8, metres, IEEE-754 single
    float spd = 0;          ///< p12, m/s, IEEE-754 single
    int16_t hac = 0;        ///< p16, horizontal accuracy * 100
    int16_t vac = 0;        ///< p18, vertical accuracy * 100
    uint8_t sta = 0;        ///< p20, fix status (before the satellite count on the wire)
    uint8_t svn = 0;        ///< p21, satellites
};

struct VoltageSample {
    std::array<uint16_t, 3> values{};  ///< p0.., volts * 100
};

struct MotorSample {
    std::array<int16_t, 8> values{};  ///< p0.., motor outputs 1..8
};

// Appends big-endian values to a payload.
class PayloadWriter {
public:
    explicit PayloadWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v)
    {
        m_out.push_back(static_cast<uint8_t>(v >> 8));
        m_out.push_back(static_cast<uint8_t>(v));
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v)
    {
        U16(static_cast<uint16_t>(v >> 16));
        U16(static_cast<uint16_t>(v));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v);

private:
    std::vector<uint8_t>& m_out;
};

// Low 8 bits of the sum of every byte; the same rule for both directions.
uint8_t Checksum8(std::span<const uint8_t> bytes);

// Appends one whole uplink frame; the payload must hold at most 51 bytes.
void AppendUplinkFrame(std::vector<uint8_t>& out, uint8_t code, std::span<const uint8_t> payload);

std::vector<uint8_t> StatusPayload(const StatusSample& s);
std::vector<uint8_t> SensorPayload(const SensorSample& s);
std::vector<uint8_t> ReceiverPayload(const ReceiverSample& s);
std::vector<uint8_t> GpsPayload(const GpsSample& s);
std::vector<uint8_t> VoltagePayload(const VoltageSample& s);
std::vector<uint8_t> MotorPayload(const MotorSample& s);

// PID group frame payload (group 1..6 = code 0x10..0x15): nine gains, six for the last group.
std::vector<uint8_t> PidPayload(std::span<const uint16_t> gains);

// 0xF0 BA hi lo: the acknowledgement of a PID frame or a boot-loader step.
std::vector<uint8_t> AckPayload(uint16_t value);

}  // namespace telsoren::fcsim
