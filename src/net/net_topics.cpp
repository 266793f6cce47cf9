#include "net/net_topics.h"

#include <charconv>

#include "link/uplink_codes.h"

namespace telsoren::net {

namespace {

constexpr std::string_view kTopicRoot = "telsoren";
constexpr std::string_view kScheme = "mqtt://";

}  // namespace

const char* GroupName(TelemetryGroup group)
{
    switch (group) {
        case TelemetryGroup::Attitude:
            return "attitude";
        case TelemetryGroup::Sensors:
            return "sensors";
        case TelemetryGroup::Rc:
            return "rc";
        case TelemetryGroup::Gps:
            return "gps";
        case TelemetryGroup::Voltages:
            return "voltages";
        case TelemetryGroup::Motors:
            return "motors";
        case TelemetryGroup::User:
            return "user";
    }
    // Reached only for a value outside the enum, which gives an empty level name.
    return "";
}

std::optional<TelemetryGroup> GroupOfCode(uint8_t code)
{
    using link::UplinkCode;
    // Fixed codes are matched first; any other code counts as User only if link::IsUserCode
    // accepts it.
    switch (static_cast<UplinkCode>(code)) {
        case UplinkCode::Status:
            return TelemetryGroup::Attitude;
        case UplinkCode::Sensors:
            return TelemetryGroup::Sensors;
        case UplinkCode::Receiver:
            return TelemetryGroup::Rc;
        case UplinkCode::Gps:
            return TelemetryGroup::Gps;
        case UplinkCode::Voltages:
            return TelemetryGroup::Voltages;
        case UplinkCode::Motors:
            return TelemetryGroup::Motors;
        default:
            break;
    }
    if (link::IsUserCode(code)) {
        return TelemetryGroup::User;
    }
    return std::nullopt;
}

bool IsValidStationName(std::string_view station)
{
    if (station.empty() || station.size() > kStationNameMax) {
        return false;
    }
    // Bytes are checked one at a time, so multi-byte UTF-8 names pass and the length limit counts
    // bytes, not characters.
    for (const char c : station) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '+' || c == '#' || u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

// Station "s1" gives telsoren/s1/link/rx; the name is not checked here, so callers check it first.
std::string LinkTopic(std::string_view station)
{
    std::string topic(kTopicRoot);
    topic.append("/").append(station).append("/link/rx");
    return topic;
}

std::string GroupTopic(std::string_view station, TelemetryGroup group)
{
    std::string topic(kTopicRoot);
    topic.append("/").append(station).append("/").append(GroupName(group));
    return topic;
}

std::optional<RemoteLinkAddress> ParseRemoteLinkUrl(std::string_view url, std::string* error)
{
    // Every failure path goes through here, so error is written only on failure and only when a
    // pointer was given.
    const auto fail = [error](const char* why) -> std::optional<RemoteLinkAddress> {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    if (!url.starts_with(kScheme)) {
        return fail("the address starts with mqtt://");
    }
    url.remove_prefix(kScheme.size());
    // The first slash after the scheme splits the authority from the path.
    const size_t slash = url.find('/');
    if (slash == std::string_view::npos) {
        return fail("the address ends with /telsoren/<station>");
    }
    std::string_view authority = url.substr(0, slash);
    std::string_view path = url.substr(slash + 1);
    RemoteLinkAddress address;
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        unsigned port = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // from_chars stopping early refuses "18a", and an empty port after the colon is refused
        // too.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) {
            return fail("the port is a number from 1 to 65535");
        }
        address.port = static_cast<uint16_t>(port);
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) {
        return fail("the address names no broker host");
    }
    address.host = std::string(authority);
    // The path has to be telsoren, then a slash, then at least one more character.
    if (!path.starts_with(kTopicRoot) || path.size() <= kTopicRoot.size() || path[kTopicRoot.size()] != '/') {
        return fail("the address ends with /telsoren/<station>");
    }
    path.remove_prefix(kTopicRoot.size() + 1);
    // One trailing slash is dropped, so .../telsoren/s1/ gives station s1, while s1// keeps a
    // slash and fails the name check.
    if (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (!IsValidStationName(path)) {
        return fail("the station name is empty, too long, or holds '/', '+' or '#'");
    }
    address.station = std::string(path);
    return address;
}

std::string RemoteLinkUrl(const RemoteLinkAddress& address)
{
    std::string url(kScheme);
    url.append(address.host);
    if (address.port != kMqttDefaultPort) {
        url.append(":").append(std::to_string(address.port));
    }
    url.append("/").append(kTopicRoot).append("/").append(address.station);
    return url;
}

}  // namespace telsoren::net
