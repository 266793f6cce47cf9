#include "uplink_assembler.h"

#include <algorithm>
#include <cstring>

#include "link/hex_digits.h"

namespace telsoren::link {

namespace {

constexpr uint8_t kSync = 0xAA;

}  // namespace

void UplinkAssembler::ReceivePoll(ByteSource& port, const ReceiveOptions& options)
{
    if (!port.IsOpen() || port.BytesWaiting() < 1) {
        return;
    }
    const int waiting = std::min(port.BytesWaiting(), kMaxBite);
    if (waiting < 1) {
        return;
    }
    m_read.resize(static_cast<size_t>(waiting));
    const int n = port.Read(m_read.data(), waiting);
    if (n < 1) {
        return;
    }
    m_state.counters.RxCount += n;
    m_state.counters.PrCount = n;
    m_health.receivedBytes += static_cast<uint64_t>(n);
    const std::span<const uint8_t> chunk(m_read.data(), static_cast<size_t>(n));

    if (options.basicReceive) {
        AppendTerminalText(chunk, options);
    }
    if (!options.advancedReceive) {
        return;
    }

    // A large chunk (the tick was held up) goes through in slices that fit the buffer, so nothing is
    // discarded; between slices the buffer holds at most one incomplete frame.
    size_t done = 0;
    while (done < chunk.size()) {
        const size_t room = static_cast<size_t>(kBufferSize - 1 - m_length);
        const size_t take = std::min(room, chunk.size() - done);
        AssembleSlice(chunk.subspan(done, take), options);
        done += take;
    }
}

void UplinkAssembler::AppendTerminalText(std::span<const uint8_t> bytes, const ReceiveOptions& options)
{
    std::string& text = m_state.pending.Rx1Text;
    if (options.terminalAsText) {
        // Kept as the 8-bit text it is; the view decodes it, keeping a split double-byte character whole.
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
        AppendHexDigits(text, bytes);
    }
}

void UplinkAssembler::AssembleSlice(std::span<const uint8_t> slice, const ReceiveOptions& options)
{
    std::memcpy(m_buffer.data() + m_length, slice.data(), slice.size());
    m_length += static_cast<int>(slice.size());
    Scan(options);
}

void UplinkAssembler::Scan(const ReceiveOptions& options)
{
    uint8_t* const b = m_buffer.data();
    const int length = m_length;
    int i = 0;
    // Last byte of the latest frame with a bad sum: headers found inside it are its own bytes, not
    // frames of their own, and are not counted as bad sums again.
    int badEnd = m_badTail - 1;
    while (i < length - 4) {
        const int payloadLength = b[i + 3];
        if (b[i] != kSync || b[i + 1] != kSync || payloadLength > kMaxPayload) {
            ++m_health.rejectedBytes;
            if (options.showErrors) {
                AppendHexDigits(m_state.pending.Rx2Text, {b + i, 1});
                m_state.pending.Rx2Text += "-*-";
            }
            ++i;
            continue;
        }
        if (length - i - kFrameOverhead < payloadLength) {
            // Incomplete: keep it at the start of the buffer and finish it at a later pass.
            std::memmove(b, b + i, static_cast<size_t>(length - i));
            m_length = length - i;
            m_badTail = std::max(0, badEnd - i + 1);
            return;
        }

        const uint8_t code = b[i + 2];
        const int sumAt = i + 4 + payloadLength;
        uint8_t sum = 0;
        for (int k = i; k < sumAt; ++k) {
            sum = static_cast<uint8_t>(sum + b[k]);
        }
        if (sum != b[sumAt] && i > badEnd) {
            ++m_health.badSums[code];
            badEnd = sumAt;
        }
        if (sum != b[sumAt] && options.sumCheck) {
            ++m_health.rejectedBytes;
            if (options.showErrors) {
                AppendHexDigits(m_state.pending.Rx2Text, {b + i, 1});
                m_state.pending.Rx2Text += "-S-\r\n";
            }
            // Only one byte is given up: a real header may start inside the rejected frame.
            ++i;
            FlushWavePoints();
            continue;
        }

        ++m_health.frames[code];
        if (code >= CodeByte(UplinkCode::FirstUser)) {
            if (m_userDecoder != nullptr) {
                m_userDecoder->DecodeUserFrame(code, {b + i, static_cast<size_t>(payloadLength + kFrameOverhead)},
                                               options);
            }
        } else if (code != CodeByte(UplinkCode::None)) {
            m_decoder.DecodeStandardFrame(code, {b + i + 4, static_cast<size_t>(payloadLength)}, options);
            if (options.dumpFrames) {
                DumpFrame(b + i, payloadLength);
            }
        }
        i += payloadLength + kFrameOverhead;
        FlushWavePoints();
    }

    const int tail = length - i;
    std::memmove(b, b + i, static_cast<size_t>(tail));
    m_length = tail;
    m_badTail = std::max(0, badEnd - i + 1);
}

void UplinkAssembler::DumpFrame(const uint8_t* frame, int payloadLength)
{
    std::string& text = m_state.pending.Rx2Text;
    AppendHexDigits(text, {frame, 4});
    text += ' ';
    AppendHexDigits(text, {frame + 4, static_cast<size_t>(payloadLength) + 1});
    text += "\r\n";
}

void UplinkAssembler::FlushWavePoints()
{
    if (!m_state.WavePending) {
        return;
    }
    m_state.WavePending = false;
    for (int k = 0; k < kWaveChannels; ++k) {
        int32_t& x = m_state.WavePendingX[static_cast<size_t>(k)];
        if (x > 0) {
            if (m_waveSink != nullptr) {
                m_waveSink->AppendWavePoint(k + 1, x, m_state.WavePendingY[static_cast<size_t>(k)]);
            }
            x = 0;
        }
    }
}

}  // namespace telsoren::link
