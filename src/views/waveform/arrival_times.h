#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace telsoren::views {

// When each sample index (one frame) arrived, in microseconds of any steady origin. A recording holds
// millions of frames, so each keeps a 16-bit step from the one before in 10 µs units (0.65 s at most);
// every kBlock frames carry their full time so that a look-up adds at most kBlock steps. A longer or
// backward step (a quiet port, a replay starting) is kept whole in a short list of its own.
class ArrivalTimes {
public:
    static constexpr size_t kBlock = 128;
    static constexpr size_t kChunkEntries = 8192;
    static constexpr int64_t kUnitUs = 10;
    static constexpr int64_t kNone = INT64_MIN;

    ArrivalTimes();
    ~ArrivalTimes();
    ArrivalTimes(ArrivalTimes&&) noexcept;
    ArrivalTimes& operator=(ArrivalTimes&&) noexcept;

    // Notes the time of index x. An index below EndX() is ignored (it has its time); indices skipped
    // between the last one and x take x's time.
    void Record(int32_t x, int64_t timeUs);
    void Clear();

    bool Empty() const { return m_count == 0; }
    int32_t FirstX() const { return m_firstX; }
    // One past the last index with a time.
    int32_t EndX() const { return m_count == 0 ? 0 : m_firstX + static_cast<int32_t>(m_count); }
    // kNone when x has no time.
    int64_t TimeUs(int32_t x) const;
    // Calls visit(x, timeUs) for every index in order.
    void ForEach(const std::function<void(int32_t, int64_t)>& visit) const;
    size_t MemoryBytes() const;

private:
    struct Chunk {
        std::array<uint16_t, kChunkEntries> steps;
    };
    static constexpr uint16_t kEscape = 0xFFFF;

    void Push(int64_t timeUs);
    uint16_t& StepAt(size_t entry) { return m_chunks[entry / kChunkEntries]->steps[entry % kChunkEntries]; }
    uint16_t StepAt(size_t entry) const { return m_chunks[entry / kChunkEntries]->steps[entry % kChunkEntries]; }
    int64_t EscapedTime(size_t entry) const;

    int32_t m_firstX = 0;
    size_t m_count = 0;
    int64_t m_lastUs = 0;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::vector<int64_t> m_blockUs;  ///< time of each block's first entry
    struct Escaped {
        size_t entry;
        int64_t timeUs;
    };
    std::vector<Escaped> m_escaped;
};

}  // namespace telsoren::views
