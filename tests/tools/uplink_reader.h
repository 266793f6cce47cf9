/*
 * Cuts a byte stream into frames of the form 0xAA 0xAA, code, length, payload, one-byte sum. It
 * reports how many bytes were skipped as noise and how many were left over as an unfinished frame
 * at the end. SplitUplink fills the Frame and Split records the tests read. Hex and ToHex convert
 * between hex text and bytes, and I16, U16 and I32 read big-endian payload fields.
 */
#pragma once

#include <QByteArray>
#include <cstdint>
#include <span>
#include <vector>

// Splits the simulator's output into uplink frames the way a careful reader would, independent of the
// ground station's assembler, so the simulator's tests do not depend on it.
namespace fcsim_test {

struct Frame {
    uint8_t code = 0;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> bytes;  ///< header to sum
    bool sumOk = false;
};

struct Split {
    std::vector<Frame> frames;
    int skipped = 0;  ///< bytes that start no frame
    int held = 0;     ///< bytes of an incomplete frame at the end
};

inline Split SplitUplink(std::span<const uint8_t> b)
{
    Split s;
    size_t i = 0;
    while (i < b.size()) {
        // A byte is skipped unless it and the next one are both 0xAA. A lone 0xAA at the very end
        // is kept as held, since it may start a frame not yet received.
        if (b[i] != 0xAA || i + 1 >= b.size() || b[i + 1] != 0xAA) {
            if (b[i] == 0xAA && i + 1 >= b.size()) {
                break;
            }
            ++s.skipped;
            ++i;
            continue;
        }
        if (i + 4 > b.size()) {
            break;
        }
        const size_t len = b[i + 3];
        // A length above 51 cannot belong to a frame, so the two 0xAA bytes are treated as noise
        // and the reader advances one byte to look for a header further on.
        if (len > 51) {
            ++s.skipped;
            ++i;
            continue;
        }
        // A whole frame is len + 5 bytes; a 13-byte status payload needs 18. A shorter tail stays
        // held.
        if (i + len + 5 > b.size()) {
            break;
        }
        Frame f;
        f.code = b[i + 2];
        f.payload.assign(b.begin() + static_cast<std::ptrdiff_t>(i + 4),
                         b.begin() + static_cast<std::ptrdiff_t>(i + 4 + len));
        f.bytes.assign(b.begin() + static_cast<std::ptrdiff_t>(i),
                       b.begin() + static_cast<std::ptrdiff_t>(i + len + 5));
        uint8_t sum = 0;
        // The sum is the low byte of the total of header, code, length and payload. A bad sum
        // still yields a frame, flagged through sumOk, and the reader moves past it.
        for (size_t k = 0; k < len + 4; ++k) {
            sum = static_cast<uint8_t>(sum + b[i + k]);
        }
        f.sumOk = sum == b[i + len + 4];
        s.frames.push_back(std::move(f));
        i += len + 5;
    }
    // Whatever the loop stopped short of counts as held; a stream that splits cleanly leaves 0.
    s.held = static_cast<int>(b.size() - i);
    return s;
}

inline std::vector<uint8_t> Hex(const char* hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return {raw.begin(), raw.end()};
}

inline QByteArray ToHex(std::span<const uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex()
        .toUpper();
}

// The high byte comes first.
inline int16_t I16(std::span<const uint8_t> p, size_t at) { return static_cast<int16_t>((p[at] << 8) | p[at + 1]); }

inline uint16_t U16(std::span<const uint8_t> p, size_t at) { return static_cast<uint16_t>((p[at] << 8) | p[at + 1]); }

inline int32_t I32(std::span<const uint8_t> p, size_t at)
{
    return static_cast<int32_t>((uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) |
                                uint32_t(p[at + 3]));
}

}  // namespace fcsim_test
