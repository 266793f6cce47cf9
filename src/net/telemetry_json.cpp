/*
 * Builds compact JSON by appending to one string through JsonObject, which places the commas
 * between keys. GroupFields holds each group's field list and is shared by the MQTT form and the
 * UDP form. The binary link chunk is encoded through the link record writer and decoded here by
 * hand, little-endian.
 */
#include "net/telemetry_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "link/link_record.h"

namespace telsoren::net {

namespace {

// Writes '{' when built and '}' on Close, so the caller must call Close. A nested object is built
// on the same string right after the outer Key.
class JsonObject {
public:
    explicit JsonObject(std::string& out) : m_out(out) { m_out.push_back('{'); }
    // Keys are written as given, with no escaping.
    void Key(std::string_view key)
    {
        if (!m_first) {
            m_out.push_back(',');
        }
        m_first = false;
        m_out.push_back('"');
        m_out.append(key);
        m_out.append("\":");
    }
    template <typename T>
    void Number(std::string_view key, T value)
    {
        Key(key);
        if constexpr (std::is_floating_point_v<T>) {
            // NaN and infinities become null, because JSON has no literal for them.
            if (!std::isfinite(value)) {
                m_out.append("null");
                return;
            }
        }
        char buffer[32];
        // With no precision given, to_chars writes the shortest text that parses back to the same
        // value.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.append(buffer, ec == std::errc() ? end : buffer);
    }
    void Bool(std::string_view key, bool value)
    {
        Key(key);
        m_out.append(value ? "true" : "false");
    }
    void String(std::string_view key, std::string_view value)
    {
        Key(key);
        m_out.push_back('"');
        for (const char c : value) {
            if (c == '"' || c == '\\') {
                m_out.push_back('\\');
                m_out.push_back(c);
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                m_out.append(escaped);
            } else {
                m_out.push_back(c);
            }
        }
        m_out.push_back('"');
    }
    void Close() { m_out.push_back('}'); }

private:
    std::string& m_out;
    bool m_first = true;
};

// Each group writes a fixed field set. Motors are named m1 to m8, and user values u1 up to the
// size of USER_DATA.
void GroupFields(JsonObject& o, TelemetryGroup group, const link::TelemetryState& t)
{
    switch (group) {
        case TelemetryGroup::Attitude:
            o.Number("roll", t.ANGLE_X);
            o.Number("pitch", t.ANGLE_Y);
            o.Number("yaw", t.ANGLE_Z);
            o.Number("alt_csb", t.ALT_CSB);
            o.Number("alt_prs", t.ALT_PRS);
            o.Bool("armed", t.FLY_ARMED);
            break;
        case TelemetryGroup::Sensors:
            o.Number("acc_x", t.ACC_X);
            o.Number("acc_y", t.ACC_Y);
            o.Number("acc_z", t.ACC_Z);
            o.Number("gyro_x", t.GYRO_X);
            o.Number("gyro_y", t.GYRO_Y);
            o.Number("gyro_z", t.GYRO_Z);
            o.Number("mag_x", t.MAG_X);
            o.Number("mag_y", t.MAG_Y);
            o.Number("mag_z", t.MAG_Z);
            break;
        case TelemetryGroup::Rc:
            o.Number("throttle", t.RC_THROT);
            o.Number("yaw", t.RC_YAW);
            o.Number("roll", t.RC_ROLL);
            o.Number("pitch", t.RC_PITCH);
            o.Number("aux1", t.RC_AUX1);
            o.Number("aux2", t.RC_AUX2);
            o.Number("aux3", t.RC_AUX3);
            o.Number("aux4", t.RC_AUX4);
            o.Number("aux5", t.RC_AUX5);
            o.Number("aux6", t.RC_AUX6);
            break;
        case TelemetryGroup::Gps:
            o.Number("lat", t.Gps_Data.Latitude);
            o.Number("lng", t.Gps_Data.Longitude);
            o.Number("alt", t.Gps_Data.Alt);
            o.Number("speed", t.Gps_Data.Spd);
            o.Number("satellites", t.Gps_Data.Svn);
            o.Number("status", t.Gps_Data.Sta);
            o.Number("hac", t.Gps_Data.Hac);
            o.Number("vac", t.Gps_Data.Vac);
            break;
        case TelemetryGroup::Voltages:
            o.Number("v1", t.VOTAGE1);
            o.Number("v2", t.VOTAGE2);
            o.Number("v3", t.VOTAGE3);
            break;
        case TelemetryGroup::Motors: {
            const int32_t motors[] = {t.MOTO_PWM_1, t.MOTO_PWM_2, t.MOTO_PWM_3, t.MOTO_PWM_4,
                                      t.MOTO_PWM_5, t.MOTO_PWM_6, t.MOTO_PWM_7, t.MOTO_PWM_8};
            for (size_t i = 0; i < std::size(motors); ++i) {
                o.Number("m" + std::to_string(i + 1), motors[i]);
            }
            break;
        }
        case TelemetryGroup::User:
            for (size_t i = 0; i < t.USER_DATA.size(); ++i) {
                o.Number("u" + std::to_string(i + 1), t.USER_DATA[i]);
            }
            break;
    }
}

}  // namespace

// Voltages gives {"t":...,"v1":...,"v2":...,"v3":...}, with t first in every group.
std::string GroupJson(TelemetryGroup group, const link::TelemetryState& t, double timeSeconds)
{
    std::string out;
    out.reserve(256);
    JsonObject o(out);
    o.Number("t", timeSeconds);
    GroupFields(o, group, t);
    o.Close();
    return out;
}

std::string UdpJson(TelemetryGroup group, const link::TelemetryState& t, double timeSeconds, std::string_view station)
{
    std::string out;
    out.reserve(300);
    JsonObject o(out);
    o.Number("t", timeSeconds);
    o.String("station", station);
    // The group name is the key, and the inner writer appends its braces into the same string.
    o.Key(GroupName(group));
    JsonObject inner(out);
    GroupFields(inner, group, t);
    inner.Close();
    o.Close();
    return out;
}

std::vector<uint8_t> EncodeLinkChunk(uint64_t timeUs, std::span<const uint8_t> bytes)
{
    std::vector<uint8_t> out;
    out.reserve(link::kLinkRecordEntryHeaderSize + bytes.size());
    // The direction is always Received, which DecodeLinkChunk requires.
    link::AppendLinkEntry(out, timeUs, link::LinkDirection::Received, bytes);
    return out;
}

std::optional<LinkChunkView> DecodeLinkChunk(std::span<const uint8_t> message)
{
    if (message.size() < link::kLinkRecordEntryHeaderSize) {
        return std::nullopt;
    }
    uint64_t time = 0;
    // Byte 0 is least significant: the loop starts at byte 7 and shifts each lower byte in.
    for (int i = 7; i >= 0; --i) {
        time = (time << 8) | message[static_cast<size_t>(i)];
    }
    if (message[8] != static_cast<uint8_t>(link::LinkDirection::Received)) {
        return std::nullopt;
    }
    uint32_t size = 0;
    for (int i = 12; i >= 9; --i) {
        size = (size << 8) | message[static_cast<size_t>(i)];
    }
    // The size must match the rest exactly; trailing or missing bytes reject the message.
    if (size != message.size() - link::kLinkRecordEntryHeaderSize) {
        return std::nullopt;
    }
    // The bytes are a view into message and are valid only while the caller's buffer is.
    return LinkChunkView{time, message.subspan(link::kLinkRecordEntryHeaderSize)};
}

}  // namespace telsoren::net
