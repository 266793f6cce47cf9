/*
 * Plays the received chunks of a shared record as a byte stream, using a cursor made of the chunk
 * index, the bytes already taken from that chunk and the next marker. Seek places the cursor by
 * time, Advance moves the play clock by wall time scaled by speed, and BytesWaiting and Read take
 * the chunks whose time has come; at Fastest the clock follows the last chunk read instead.
 * SkipSent keeps the cursor off sent and empty chunks after each move. ChunkLimit lets markers
 * hold reading back until TakeDueMarker hands them out.
 */
#include "link/link_replay_source.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace telsoren::link {

LinkReplaySource::LinkReplaySource(std::shared_ptr<const LinkRecord> record) : m_record(std::move(record))
{
    // Moves the cursor past any leading sent or empty chunks, so reading starts on a received one.
    SkipSent();
}

void LinkReplaySource::Seek(uint64_t timeUs)
{
    const auto& chunks = m_record->chunks;
    // lower_bound assumes the chunks are sorted by time; a time past the last chunk gives
    // chunks.size(), which Finished reads as the end.
    const auto it = std::lower_bound(chunks.begin(), chunks.end(), timeUs,
                                     [](const LinkRecordChunk& c, uint64_t t) { return c.timeUs < t; });
    m_chunk = static_cast<size_t>(it - chunks.begin());
    m_inChunk = 0;
    const auto& markers = m_record->markers;
    // The next marker becomes the first whose chunkIndex is at least the new chunk, so a marker
    // sitting at the seek chunk is still given.
    m_marker = static_cast<size_t>(
        std::lower_bound(markers.begin(), markers.end(), m_chunk,
                         [](const LinkRecordMarker& m, size_t chunk) { return m.chunkIndex < chunk; }) -
        markers.begin());
    // Clamped so that seeking past the end leaves the position at the duration.
    m_playUs = std::min(timeUs, DurationUs());
    SkipSent();
}

void LinkReplaySource::Advance(uint64_t wallUs)
{
    if (m_paused || Finished()) {
        return;
    }
    switch (m_speed) {
        case ReplaySpeed::Normal:
            m_playUs += wallUs;
            break;
        case ReplaySpeed::Ten:
            m_playUs += 10 * wallUs;
            break;
        case ReplaySpeed::Fastest:
            // The position follows what was read instead.
            break;
    }
    m_playUs = std::min(m_playUs, DurationUs());
}

int LinkReplaySource::BytesWaiting()
{
    if (m_paused) {
        return 0;
    }
    const auto& chunks = m_record->chunks;
    // At Fastest the count ignores time and is capped at kFastestBite; otherwise the cap is
    // INT_MAX, so the cast to int below cannot overflow.
    const uint64_t limit = m_speed == ReplaySpeed::Fastest ? static_cast<uint64_t>(kFastestBite) : INT_MAX;
    uint64_t due = 0;
    const size_t end = ChunkLimit();
    for (size_t k = m_chunk; k < end && due < limit; ++k) {
        const LinkRecordChunk& c = chunks[k];
        if (m_speed != ReplaySpeed::Fastest && c.timeUs > m_playUs) {
            break;
        }
        if (c.direction == LinkDirection::Received) {
            // Only the first chunk counted can be partly played, so only that one subtracts
            // m_inChunk; sent chunks add nothing.
            due += c.size - (k == m_chunk ? m_inChunk : 0);
        }
    }
    return static_cast<int>(std::min(due, limit));
}

int LinkReplaySource::Read(uint8_t* dest, int count)
{
    const auto& chunks = m_record->chunks;
    int done = 0;
    const size_t end = ChunkLimit();
    while (done < count && m_chunk < end) {
        const LinkRecordChunk& c = chunks[m_chunk];
        if (m_speed != ReplaySpeed::Fastest && c.timeUs > m_playUs) {
            break;
        }
        const uint32_t take = std::min<uint32_t>(c.size - m_inChunk, static_cast<uint32_t>(count - done));
        std::memcpy(dest + done, m_record->bytes.data() + c.offset + m_inChunk, take);
        done += static_cast<int>(take);
        m_inChunk += take;
        if (m_speed == ReplaySpeed::Fastest) {
            // At Fastest the play time jumps to the time of the chunk just read.
            m_playUs = c.timeUs;
        }
        if (m_inChunk == c.size) {
            ++m_chunk;
            m_inChunk = 0;
            // After a chunk is used up, this skips past sent chunks, so the next pass and Finished
            // see either a received chunk or the end.
            SkipSent();
        }
    }
    m_played += static_cast<uint64_t>(done);
    if (Finished()) {
        // Once the last chunk is read, the position becomes the full duration.
        m_playUs = DurationUs();
    }
    return done;
}

size_t LinkReplaySource::ChunkLimit() const
{
    const auto& markers = m_record->markers;
    if (!m_stopAtMarkers || m_marker >= markers.size()) {
        return m_record->chunks.size();
    }
    // Example: with stopping on and the next marker at chunkIndex 5, chunks 0 to 4 can be read and
    // chunk 5 waits until TakeDueMarker moves m_marker on. The min guards against an index beyond
    // the chunk count.
    return std::min(markers[m_marker].chunkIndex, m_record->chunks.size());
}

const LinkRecordMarker* LinkReplaySource::TakeDueMarker()
{
    const auto& markers = m_record->markers;
    if (m_marker >= markers.size()) {
        return nullptr;
    }
    const LinkRecordMarker& m = markers[m_marker];
    // Read means the cursor is past the marker's chunk, or exactly at it with none of that chunk
    // played; chunkIndex 3 with m_chunk 3 and m_inChunk 0 counts as read.
    const bool read = m.chunkIndex <= m_chunk && (m.chunkIndex < m_chunk || m_inChunk == 0);
    // The time check is skipped at Fastest and once finished, so markers at the end still come
    // out.
    if (!read || (m_speed != ReplaySpeed::Fastest && m.timeUs > m_playUs && !Finished())) {
        return nullptr;
    }
    ++m_marker;
    return &m;
}

void LinkReplaySource::SkipSent()
{
    const auto& chunks = m_record->chunks;
    while (m_chunk < chunks.size() &&
           (chunks[m_chunk].direction != LinkDirection::Received || chunks[m_chunk].size == 0)) {
        ++m_chunk;
    }
}

}  // namespace telsoren::link
