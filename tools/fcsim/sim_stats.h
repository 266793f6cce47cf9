#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace telsoren::fcsim {

// What the engine did, both ways.
struct SimStats {
    std::array<uint64_t, 256> framesSent{};      ///< uplink frames by code, bad sums included
    std::array<uint64_t, 256> badSumsSent{};     ///< of those, sent with a wrong sum on purpose
    std::array<uint64_t, 256> framesSkipped{};   ///< telemetry not generated while the port was stuck
    std::array<uint64_t, 256> framesReceived{};  ///< downlink frames by code (0xF0 commands, 0xFA blocks)
    uint64_t bytesSent = 0;
    uint64_t noiseBytes = 0;
    uint64_t bytesReceived = 0;
    uint64_t badFramesReceived = 0;
    uint64_t strayBytes = 0;
    uint64_t callBytes = 0;
    uint64_t linkBytes = 0;
    uint64_t acksSent = 0;  ///< put on the wire, late and wrong ones included
    uint64_t acksDropped = 0;
    uint64_t acksLate = 0;
    uint64_t acksWrong = 0;
    uint64_t repliesMuted = 0;  ///< answers held back by the mute mode
    uint64_t calibrations = 0;
    uint64_t readRequests = 0;
    uint64_t pidFramesStored = 0;
    uint64_t rcFrames = 0;
};

// What the pseudo-terminal did with the bytes: a pty never drops, it makes the writer wait.
struct PortStats {
    uint64_t bytesWritten = 0;
    uint64_t bytesPending = 0;
    uint64_t bytesDiscarded = 0;  ///< queued for a reader that closed the port before taking them
    uint64_t writeCalls = 0;
    uint64_t blockedWrites = 0;    ///< writes that could not take everything
    uint64_t blockedEpisodes = 0;  ///< stretches from the first blocked write until all was written
    int64_t blockedMicros = 0;
    int64_t longestBlockMicros = 0;
};

// A name for each telemetry kind, for the statistics table.
const char* UplinkKindName(uint8_t code);

std::string FormatStats(const SimStats& stats, double elapsedSeconds, const PortStats* port);

}  // namespace telsoren::fcsim
