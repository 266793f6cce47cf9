#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "link/byte_source.h"

namespace telsoren::net {

// The bytes of a flight controller received elsewhere and carried by the broker, read by the receive
// pass as it reads a port. Chunks arrive on the network thread; what the pass has not taken is held up to
// kBacklogLimit bytes, and chunks beyond it are dropped and counted.
class RemoteLinkSource : public link::ByteSource {
public:
    static constexpr size_t kBacklogLimit = size_t{4} << 20;

    // Any thread.
    void Append(std::span<const uint8_t> bytes);
    uint64_t DroppedBytes() const { return m_dropped.load(std::memory_order_relaxed); }
    uint64_t ReceivedBytes() const { return m_received.load(std::memory_order_relaxed); }

    bool IsOpen() const override { return true; }
    int BytesWaiting() override;
    int Read(uint8_t* dest, int count) override;

private:
    std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
    size_t m_start = 0;
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_received{0};
};

}  // namespace telsoren::net
