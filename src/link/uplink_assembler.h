#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "link/byte_source.h"
#include "link/link_health.h"
#include "link/link_sinks.h"
#include "link/receive_options.h"
#include "link/standard_decoder.h"
#include "link/telemetry_state.h"

namespace telsoren::link {

// Cuts uplink frames (AA AA code len payload sum) out of the received byte stream and dispatches them.
// Runs on the user-interface thread from the 20 ms receive tick.
class UplinkAssembler {
public:
    static constexpr int kBufferSize = 3000;
    static constexpr int kMaxPayload = 51;
    static constexpr int kFrameOverhead = 5;
    // The most one pass takes, so a pass stays a few milliseconds of work however much waits (a pty or a
    // fast USB device can deliver far more than any serial line). At 50 passes a second that is more than
    // 3 MB/s, over twice what 12 Mbaud carries, so at real line rates the backlog never builds up.
    static constexpr int kMaxBite = 64 * 1024;

    UplinkAssembler(LinkState& state, StandardDecoder& decoder) : m_state(state), m_decoder(decoder) {}

    void SetUserFrameDecoder(UserFrameDecoder* decoder) { m_userDecoder = decoder; }
    void SetWaveSink(WaveSink* sink) { m_waveSink = sink; }

    // One receive pass: reads what waits, up to kMaxBite, in one read, makes terminal text, assembles and
    // dispatches frames.
    void ReceivePoll(ByteSource& port, const ReceiveOptions& options);

    // Hands every staged waveform point to the recorder and empties its slot.
    void FlushWavePoints();

    const LinkHealth& Health() const { return m_health; }
    // Starts the counts afresh (a port opened, a replay began).
    void ClearHealth()
    {
        const uint64_t session = m_health.session + 1;
        m_health = LinkHealth();
        m_health.session = session;
    }

    // Bytes held between passes: nothing, a tail of at most 4 bytes, or the start of one frame.
    std::span<const uint8_t> Held() const { return {m_buffer.data(), static_cast<size_t>(m_length)}; }

private:
    void AppendTerminalText(std::span<const uint8_t> bytes, const ReceiveOptions& options);
    // Appends one slice that fits the buffer and scans it.
    void AssembleSlice(std::span<const uint8_t> slice, const ReceiveOptions& options);
    void Scan(const ReceiveOptions& options);
    void DumpFrame(const uint8_t* frame, int payloadLength);

    LinkState& m_state;
    StandardDecoder& m_decoder;
    UserFrameDecoder* m_userDecoder = nullptr;
    WaveSink* m_waveSink = nullptr;

    std::array<uint8_t, kBufferSize> m_buffer{};
    int m_length = 0;
    LinkHealth m_health;
    int m_badTail = 0;            ///< held bytes that belong to a frame already counted as a bad sum
    std::vector<uint8_t> m_read;  ///< reused for each pass's read, so a pass allocates nothing once warm
};

}  // namespace telsoren::link
