#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where telemetry goes on a broker: telsoren/<station>/link/rx for the raw bytes received, and
// telsoren/<station>/<group> for each group of decoded values.
namespace telsoren::net {

inline constexpr uint16_t kMqttDefaultPort = 1883;
inline constexpr size_t kStationNameMax = 64;

enum class TelemetryGroup { Attitude, Sensors, Rc, Gps, Voltages, Motors, User };
inline constexpr int kTelemetryGroups = 7;

const char* GroupName(TelemetryGroup group);
// The group a frame of this function code feeds; nullopt for frames that carry no published values.
std::optional<TelemetryGroup> GroupOfCode(uint8_t code);

// A station names one topic level: not empty, at most kStationNameMax bytes, and none of '/', '+', '#'
// or control characters, which would make it several levels or a wildcard.
bool IsValidStationName(std::string_view station);
std::string LinkTopic(std::string_view station);
std::string GroupTopic(std::string_view station, TelemetryGroup group);

// mqtt://HOST[:PORT]/telsoren/<station>
struct RemoteLinkAddress {
    std::string host;
    uint16_t port = kMqttDefaultPort;
    std::string station;
};
std::optional<RemoteLinkAddress> ParseRemoteLinkUrl(std::string_view url, std::string* error);
std::string RemoteLinkUrl(const RemoteLinkAddress& address);

}  // namespace telsoren::net
