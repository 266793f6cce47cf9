/*
 * Keeps a time for each consecutive sample index as 16-bit steps packed into fixed-size chunks,
 * with a full time at the start of every block and a sorted side list for steps that don't fit.
 * Record feeds Push one entry per index. TimeUs and ForEach rebuild a time by starting from the
 * block's full time and adding steps, taking escaped entries from the side list. Entries are only
 * ever appended, so the entry order, the block times and the escaped list stay in step.
 */
#include "views/waveform/arrival_times.h"

#include <algorithm>

namespace telsoren::views {

ArrivalTimes::ArrivalTimes() = default;
ArrivalTimes::~ArrivalTimes() = default;
ArrivalTimes::ArrivalTimes(ArrivalTimes&&) noexcept = default;
ArrivalTimes& ArrivalTimes::operator=(ArrivalTimes&&) noexcept = default;

// Assigning a fresh object releases every chunk and list, not just the count.
void ArrivalTimes::Clear() { *this = ArrivalTimes(); }

void ArrivalTimes::Record(int32_t x, int64_t timeUs)
{
    // The first index fixes m_firstX, and every later entry is an offset from it.
    if (m_count == 0) {
        m_firstX = x;
    } else if (x < EndX()) {
        return;
    }
    // Example: with EndX() 10 and x 13, entries for 10, 11, 12 and 13 are pushed, all with timeUs.
    while (EndX() <= x) {
        Push(timeUs);
    }
}

void ArrivalTimes::Push(int64_t timeUs)
{
    const size_t entry = m_count;
    // A chunk is allocated at entries 0, 8192, 16384 and so on, before StepAt touches that entry.
    if (entry % kChunkEntries == 0) {
        m_chunks.push_back(std::make_unique<Chunk>());
    }
    // A block's first entry keeps its full time in m_blockUs, and readers never use its step.
    if (entry % kBlock == 0) {
        m_blockUs.push_back(timeUs);
        StepAt(entry) = 0;
        m_lastUs = timeUs;
        ++m_count;
        return;
    }
    const int64_t step = timeUs - m_lastUs;
    // Rounded, and the rounded time kept, so that steps never drift from the times they stand for; a time
    // just before the rounded one (frames of one pass microseconds apart) is a step of zero, not a step back.
    const int64_t units = step >= -kUnitUs / 2 ? (step + kUnitUs / 2) / kUnitUs : -1;
    // Example: with m_lastUs 1000 and timeUs 1023, the step 23 gives (23 + 5) / 10 = 2 units and
    // m_lastUs becomes 1020. A step of -3 gives 0. A step of -6 or less gives -1 and is escaped.
    // kEscape marks an escaped entry, so the largest stored step is 65534 units.
    if (units >= 0 && units < kEscape) {
        StepAt(entry) = static_cast<uint16_t>(units);
        m_lastUs += units * kUnitUs;
    } else {
        StepAt(entry) = kEscape;
        m_escaped.push_back({entry, timeUs});
        m_lastUs = timeUs;
    }
    ++m_count;
}

int64_t ArrivalTimes::EscapedTime(size_t entry) const
{
    // Entries are pushed in rising order, so m_escaped is sorted by entry and a binary search
    // finds it.
    const auto it = std::lower_bound(m_escaped.begin(), m_escaped.end(), entry,
                                     [](const Escaped& e, size_t at) { return e.entry < at; });
    return it != m_escaped.end() && it->entry == entry ? it->timeUs : kNone;
}

int64_t ArrivalTimes::TimeUs(int32_t x) const
{
    if (m_count == 0 || x < m_firstX || x >= EndX()) {
        return kNone;
    }
    const size_t entry = static_cast<size_t>(x - m_firstX);
    const size_t first = entry - entry % kBlock;
    int64_t t = m_blockUs[first / kBlock];
    // At most kBlock - 1 steps are added. An escaped entry replaces t rather than adding to it.
    for (size_t e = first + 1; e <= entry; ++e) {
        const uint16_t step = StepAt(e);
        t = step == kEscape ? EscapedTime(e) : t + step * kUnitUs;
    }
    return t;
}

void ArrivalTimes::ForEach(const std::function<void(int32_t, int64_t)>& visit) const
{
    int64_t t = 0;
    for (size_t e = 0; e < m_count; ++e) {
        const uint16_t step = StepAt(e);
        if (e % kBlock == 0) {
            t = m_blockUs[e / kBlock];
        } else {
            t = step == kEscape ? EscapedTime(e) : t + step * kUnitUs;
        }
        visit(m_firstX + static_cast<int32_t>(e), t);
    }
}

size_t ArrivalTimes::MemoryBytes() const
{
    // Counts capacities, since that is what the vectors hold, and counts each chunk whole even
    // when the last one is only partly used.
    return m_chunks.size() * sizeof(Chunk) + m_chunks.capacity() * sizeof(m_chunks[0]) +
           m_blockUs.capacity() * sizeof(int64_t) + m_escaped.capacity() * sizeof(Escaped);
}

}  // namespace telsoren::views
