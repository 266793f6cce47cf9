/*
 * Builds the frames that go from the PC to the flight controller and sends the one-byte command
 * frames. Every frame has the same shape: two header bytes, the function code, the length, the
 * payload, and an 8-bit sum over all of these. BuildDownlinkFrame makes that shape for variable
 * payloads, and BuildCommandFrame fills a fixed six-byte array for commands. AppendWord packs
 * values high byte first, and HexTextToBytes turns text from the send box into raw bytes.
 */
#include "link/downlink_frames.h"

#include <numeric>

namespace telsoren::link {

namespace {

void AppendWord(std::vector<uint8_t>& out, int value)
{
    // The cast keeps the low 16 bits, so -1 goes out as FF FF and 70000 goes out as 11 70.
    const auto word = static_cast<uint16_t>(value);
    out.push_back(static_cast<uint8_t>(word >> 8));
    out.push_back(static_cast<uint8_t>(word & 0xFF));
}

bool SendCommand(FrameWriter& port, LinkCounters& counters, DownlinkCode function, uint8_t code)
{
    // A closed port sends nothing and leaves the counter alone. TxCount grows only after a
    // successful write, by the frame's size.
    if (!port.IsOpen()) {
        return false;
    }
    const auto frame = BuildCommandFrame(function, code);
    if (!port.WritePlain(frame)) {
        return false;
    }
    counters.TxCount += static_cast<int32_t>(frame.size());
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

uint8_t DownlinkChecksum(std::span<const uint8_t> bytes)
{
    // The FC adds in an 8-bit register, so the sum wraps.
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

std::vector<uint8_t> BuildDownlinkFrame(uint8_t function, std::span<const uint8_t> payload)
{
    // The length byte cannot hold more than 255, so a longer payload gives an empty vector instead
    // of a frame with a wrong length.
    if (payload.size() > 255) {
        return {};
    }
    std::vector<uint8_t> frame;
    frame.reserve(payload.size() + 5);
    frame.push_back(kDownlinkHeader0);
    frame.push_back(kDownlinkHeader1);
    frame.push_back(function);
    frame.push_back(static_cast<uint8_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The sum covers the header, function and length bytes as well as the payload. For AA AF 01 01
    // 01 it is 0x15C, which goes out as 5C.
    frame.push_back(DownlinkChecksum(frame));
    return frame;
}

int PidValuesInGroup(int group)
{
    if (group < 1 || group > kPidGroups) {
        return 0;
    }
    return group == kPidGroups ? 6 : 9;
}

std::vector<uint8_t> BuildPidFrame(int group, std::span<const int> values)
{
    const int count = PidValuesInGroup(group);
    if (count == 0 || static_cast<int>(values.size()) != count) {
        return {};
    }
    std::vector<uint8_t> payload;
    payload.reserve(values.size() * 2);
    for (const int value : values) {
        AppendWord(payload, value);
    }
    // Group 1 goes out as function 0x10 and group 6 as 0x15. Nine values make an 18-byte payload
    // and a 23-byte frame.
    return BuildDownlinkFrame(static_cast<uint8_t>(CodeByte(DownlinkCode::FirstPidGroup) + group - 1), payload);
}

std::array<uint8_t, kRcFrameSize> BuildRcFrame(std::span<const int, kRcChannels> values)
{
    std::vector<uint8_t> payload;
    payload.reserve(kRcChannels * 2);
    for (const int value : values) {
        AppendWord(payload, value);
    }
    // Ten channels make a 20-byte payload, so the built frame is 5 + 20 = 25 bytes and fills the
    // array exactly.
    const auto built = BuildDownlinkFrame(CodeByte(DownlinkCode::Rc), payload);
    std::array<uint8_t, kRcFrameSize> frame{};
    std::copy(built.begin(), built.end(), frame.begin());
    return frame;
}

std::array<uint8_t, kCommandFrameSize> BuildCommandFrame(DownlinkCode function, uint8_t code)
{
    std::array<uint8_t, kCommandFrameSize> frame{kDownlinkHeader0, kDownlinkHeader1, CodeByte(function), 0x01, code, 0};
    // The checksum covers the first five bytes. A request for all PID values gives AA AF 02 01 01
    // 5D.
    frame[5] = DownlinkChecksum(std::span(frame).first(5));
    return frame;
}

bool SendCalibrateCommand(FrameWriter& port, LinkCounters& counters, CalibrateCommand command)
{
    return SendCommand(port, counters, DownlinkCode::Calibrate, CodeByte(command));
}

bool SendReadCommand(FrameWriter& port, LinkCounters& counters, ReadRequest request)
{
    return SendCommand(port, counters, DownlinkCode::Read, CodeByte(request));
}

std::vector<uint8_t> HexTextToBytes(std::string_view text)
{
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (true) {
        // Anything that is not a hex digit is skipped, so spaces, commas and line breaks all
        // separate bytes.
        while (i < text.size() && HexValue(text[i]) < 0) {
            ++i;
        }
        if (i >= text.size()) {
            break;
        }
        const int high = HexValue(text[i]);
        // A digit at the end of the text, or one followed by a separator, has no low digit. "ABC"
        // gives AB then 0C, and "A 1F" gives 0A then 1F.
        const int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        bytes.push_back(static_cast<uint8_t>(low < 0 ? high : high * 16 + low));
        // Two steps also after a single digit: the separator behind it is skipped with it.
        i += 2;
    }
    return bytes;
}

}  // namespace telsoren::link
