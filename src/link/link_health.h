#pragma once

#include <array>
#include <cstdint>

namespace telsoren::link {

// What the receive pass saw since the port opened or a replay began (each starts the counts afresh).
// Plain counters on the user-interface thread; the link-state window turns them into rates.
struct LinkHealth {
    uint64_t session = 0;                 ///< grows at each fresh start, so a reader can tell counts that began again
    std::array<uint64_t, 256> frames{};   ///< frames dispatched, by function code
    std::array<uint64_t, 256> badSums{};  ///< frames whose sum did not match, by function code
    uint64_t receivedBytes = 0;
    uint64_t rejectedBytes = 0;  ///< bytes given up while looking for a frame (noise, broken frames)
};

}  // namespace telsoren::link
