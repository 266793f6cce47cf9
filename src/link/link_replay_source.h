#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "link/byte_source.h"
#include "link/link_record.h"

namespace telsoren::link {

enum class ReplaySpeed {
    Normal,   ///< as recorded
    Ten,      ///< ten times as fast
    Fastest,  ///< as fast as the receive pass takes the bytes
};

// Plays the received chunks of a record to the receive pass in place of the port. The caller moves the
// play time on (`Advance`, with the wall time since the last pass), so tests need no clock.
class LinkReplaySource : public ByteSource {
public:
    static constexpr int kFastestBite = 256 * 1024;  ///< bytes one pass takes at "fastest"

    explicit LinkReplaySource(std::shared_ptr<const LinkRecord> record);

    void SetSpeed(ReplaySpeed speed) { m_speed = speed; }
    ReplaySpeed Speed() const { return m_speed; }
    void SetPaused(bool paused) { m_paused = paused; }
    bool Paused() const { return m_paused; }
    // Moves the play position; the next read starts with the first chunk recorded at or after it.
    void Seek(uint64_t timeUs);
    void Advance(uint64_t wallUs);

    uint64_t PositionUs() const { return m_playUs; }
    uint64_t DurationUs() const { return m_record->DurationUs(); }
    bool Finished() const { return m_chunk >= m_record->chunks.size(); }
    uint64_t BytesPlayed() const { return m_played; }
    const LinkRecord& Record() const { return *m_record; }
    // The next marker whose chunks before it have all been read (and whose time has come), else null;
    // each is given once per play through.
    const LinkRecordMarker* TakeDueMarker();
    // With this on, reading stops before the chunk that follows a marker not yet taken, so that a caller
    // who takes markers between passes sees each at the sample it had when recorded.
    void SetStopAtMarkers(bool on) { m_stopAtMarkers = on; }

    bool IsOpen() const override { return true; }
    int BytesWaiting() override;
    int Read(uint8_t* dest, int count) override;

private:
    void SkipSent();
    // Chunks from this one on wait for the next marker to be taken.
    size_t ChunkLimit() const;

    std::shared_ptr<const LinkRecord> m_record;
    ReplaySpeed m_speed = ReplaySpeed::Normal;
    bool m_paused = false;
    bool m_stopAtMarkers = false;
    uint64_t m_playUs = 0;
    size_t m_chunk = 0;      ///< next chunk to play
    size_t m_marker = 0;     ///< next marker to give
    uint32_t m_inChunk = 0;  ///< bytes of it already played
    uint64_t m_played = 0;
};

}  // namespace telsoren::link
