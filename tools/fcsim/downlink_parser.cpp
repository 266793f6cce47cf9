/*
 * Cuts the PC's byte stream into frames and loose bytes and reports each one to the
 * DownlinkHandler. Feed buffers the input and repeats Step until Step needs more bytes, and an
 * unfinished frame waits in the buffer for the next Feed. The code byte after AA AF picks the
 * frame's form: a fixed six bytes, a two-byte length with a CRC, or a one-byte length with an
 * 8-bit sum.
 */
#include "fcsim/downlink_parser.h"

#include "fcsim/uplink_encoder.h"
#include "link/crc16_arc.h"

namespace telsoren::fcsim {

void DownlinkParser::Feed(std::span<const uint8_t> bytes)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    while (m_start < m_buffer.size() && Step()) {
    }
    // Drops only what Step consumed, so m_start is back at 0 between calls and Held() counts
    // exactly the waiting bytes.
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
}

bool DownlinkParser::Step()
{
    const uint8_t* b = m_buffer.data() + m_start;
    const size_t avail = m_buffer.size() - m_start;

    if (b[0] != 0xAA) {
        if (b[0] == 0xBB) {
            m_handler.OnLinkByte();
        } else {
            m_handler.OnStrayByte(b[0]);
        }
        ++m_start;
        return true;
    }
    if (avail < 2) {
        return false;
    }
    if (b[1] != 0xAF) {
        // A call burst is 0xAA after 0xAA; the last one of a run may still turn out to start a frame.
        size_t run = 1;
        while (run < avail && b[run] == 0xAA) {
            ++run;
        }
        // Example: AA AA AA AF reports two call bytes and leaves the third 0xAA to start the
        // frame, and a run that reaches the end of the buffer keeps its last byte back.
        if (run == avail) {
            --run;
        } else if (b[run] == 0xAF) {
            --run;
        }
        if (run == 0) {
            return false;
        }
        m_handler.OnCallBytes(static_cast<int>(run));
        m_start += run;
        return true;
    }
    if (avail < 4) {
        return false;
    }
    const uint8_t code = b[2];
    if (code == kBootCommandCode) {
        if (avail < 6) {
            return false;
        }
        if (b[3] == 0x02 && b[4] == b[5]) {
            m_handler.OnBootCommand(b[4]);
            m_start += 6;
        } else {
            m_handler.OnBadFrame(code);
            // A malformed frame costs only one byte, so the scan can still find a real header
            // inside it.
            ++m_start;
        }
        return true;
    }
    if (code == kBlockCode) {
        if (avail < 7) {
            return false;
        }
        const int length = (b[5] << 8) | b[6];
        if (length == 0 || length > kMaxBlockLength) {
            m_handler.OnBadFrame(code);
            ++m_start;
            return true;
        }
        // The frame is a 7-byte header, then the data, then a 2-byte CRC, so a 1024-byte block
        // takes 1033 bytes.
        const size_t total = 7 + static_cast<size_t>(length) + 2;
        if (avail < total) {
            return false;
        }
        const uint16_t index = static_cast<uint16_t>((b[3] << 8) | b[4]);
        const uint16_t sent = static_cast<uint16_t>((b[7 + length] << 8) | b[8 + length]);
        // The CRC covers the header as well as the data.
        const uint16_t own = link::Crc16Arc(std::span(b, 7 + static_cast<size_t>(length)));
        m_handler.OnBlock(index, std::span(b + 7, static_cast<size_t>(length)), sent, own);
        m_start += total;
        return true;
    }
    const size_t length = b[3];
    if (avail < length + 5) {
        return false;
    }
    // The sum covers AA AF, the code, the length and the payload.
    const uint8_t sum = Checksum8(std::span(b, length + 4));
    if (sum != b[length + 4]) {
        m_handler.OnBadFrame(code);
        ++m_start;
        return true;
    }
    m_handler.OnStandardFrame(code, std::span(b + 4, length), sum);
    m_start += length + 5;
    return true;
}

}  // namespace telsoren::fcsim
