/*
 * Serializes samples into big-endian payloads through PayloadWriter. AppendUplinkFrame then wraps
 * a payload as AA AA, code, length, payload and checksum. The reserve sizes match the byte counts,
 * for example 2+2+2+2+4+1 = 13 for status and 4+4+4+4+2+2+1+1 = 22 for GPS.
 */
#include "fcsim/uplink_encoder.h"

#include <bit>

namespace telsoren::fcsim {

// Sends the float's raw IEEE-754 bits, high byte first like every other value.
void PayloadWriter::F32(float v) { U32(std::bit_cast<uint32_t>(v)); }

// Addition wraps at 8 bits. For example, AA AA 01 00 sums to 0x155, so the checksum is 0x55.
uint8_t Checksum8(std::span<const uint8_t> bytes)
{
    uint8_t sum = 0;
    for (uint8_t b : bytes) {
        sum = static_cast<uint8_t>(sum + b);
    }
    return sum;
}

void AppendUplinkFrame(std::vector<uint8_t>& out, uint8_t code, std::span<const uint8_t> payload)
{
    // The sum starts at start, so bytes already in out from earlier frames do not enter this
    // frame's checksum. The checksum covers both 0xAA bytes, the code, the length and the payload.
    const size_t start = out.size();
    out.push_back(0xAA);
    out.push_back(0xAA);
    out.push_back(code);
    out.push_back(static_cast<uint8_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(Checksum8(std::span(out).subspan(start)));
}

std::vector<uint8_t> StatusPayload(const StatusSample& s)
{
    std::vector<uint8_t> p;
    p.reserve(13);
    PayloadWriter w(p);
    w.I16(s.angleX);
    w.I16(s.angleY);
    w.I16(s.angleZ);
    w.I16(s.altCsb);
    w.I32(s.altPrs);
    w.U8(s.armed);
    return p;
}

std::vector<uint8_t> SensorPayload(const SensorSample& s)
{
    std::vector<uint8_t> p;
    p.reserve(18);
    PayloadWriter w(p);
    for (int16_t v : s.values) {
        w.I16(v);
    }
    return p;
}

std::vector<uint8_t> ReceiverPayload(const ReceiverSample& s)
{
    std::vector<uint8_t> p;
    p.reserve(20);
    PayloadWriter w(p);
    for (uint16_t v : s.channels) {
        w.U16(v);
    }
    return p;
}

std::vector<uint8_t> GpsPayload(const GpsSample& s)
{
    std::vector<uint8_t> p;
    p.reserve(22);
    PayloadWriter w(p);
    w.I32(s.latitude);
    w.I32(s.longitude);
    w.F32(s.alt);
    w.F32(s.spd);
    w.I16(s.hac);
    w.I16(s.vac);
    w.U8(s.sta);
    w.U8(s.svn);
    return p;
}

std::vector<uint8_t> VoltagePayload(const VoltageSample& s)
{
    std::vector<uint8_t> p;
    p.reserve(6);
    PayloadWriter w(p);
    for (uint16_t v : s.values) {
        w.U16(v);
    }
    return p;
}

std::vector<uint8_t> MotorPayload(const MotorSample& s)
{
    std::vector<uint8_t> p;
    p.reserve(16);
    PayloadWriter w(p);
    for (int16_t v : s.values) {
        w.I16(v);
    }
    return p;
}

std::vector<uint8_t> PidPayload(std::span<const uint16_t> gains)
{
    std::vector<uint8_t> p;
    p.reserve(gains.size() * 2);
    PayloadWriter w(p);
    for (uint16_t g : gains) {
        w.U16(g);
    }
    return p;
}

std::vector<uint8_t> AckPayload(uint16_t value)
{
    // Three bytes: the Ack kind byte, then value high byte and low byte.
    std::vector<uint8_t> p{static_cast<uint8_t>(link::BootAckKind::Ack)};
    PayloadWriter(p).U16(value);
    return p;
}

}  // namespace telsoren::fcsim
