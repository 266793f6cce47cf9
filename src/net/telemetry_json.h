#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/telemetry_state.h"
#include "net/net_topics.h"

// The decoded values as JSON, and the raw chunks as the broker carries them.
namespace telsoren::net {

// One group's values: {"t":SECONDS,"roll":..,...}. t is the wall time in seconds since 1970 (what plotting
// tools take as a time stamp); numbers are written so that parsing them gives the very same float back.
std::string GroupJson(TelemetryGroup group, const link::TelemetryState& t, double timeSeconds);
// The same values for UDP, one object per datagram and the group as a nested object, so that a plotting
// tool names each series group/field: {"t":SECONDS,"station":"..","attitude":{"roll":..}}.
std::string UdpJson(TelemetryGroup group, const link::TelemetryState& t, double timeSeconds, std::string_view station);

// A chunk on telsoren/<station>/link/rx is one link record entry (see link/link_record.h): uint64
// microseconds, uint8 direction, uint32 size, the bytes, little-endian; a record and the broker carry
// the same content.
std::vector<uint8_t> EncodeLinkChunk(uint64_t timeUs, std::span<const uint8_t> bytes);
struct LinkChunkView {
    uint64_t timeUs = 0;
    std::span<const uint8_t> bytes;
};
// nullopt for a message that is not one whole received chunk.
std::optional<LinkChunkView> DecodeLinkChunk(std::span<const uint8_t> message);

}  // namespace telsoren::net
