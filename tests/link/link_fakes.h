#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "link/byte_source.h"
#include "link/link_sinks.h"

namespace telsoren::link::testing {

// A port whose input arrives in the chunks the test queues, one chunk per receive pass.
class FakePort : public ByteSource {
public:
    void Queue(std::vector<uint8_t> chunk) { m_chunks.push_back(std::move(chunk)); }
    bool IsOpen() const override { return m_open; }
    int BytesWaiting() override { return m_chunks.empty() ? 0 : static_cast<int>(m_chunks.front().size()); }
    int Read(uint8_t* dest, int count) override
    {
        if (m_chunks.empty()) {
            return 0;
        }
        std::vector<uint8_t>& front = m_chunks.front();
        const int n = std::min(count, static_cast<int>(front.size()));
        std::copy_n(front.begin(), n, dest);
        front.erase(front.begin(), front.begin() + n);
        if (front.empty()) {
            m_chunks.pop_front();
        }
        return n;
    }
    bool m_open = true;

private:
    std::deque<std::vector<uint8_t>> m_chunks;
};

// Records every effect the decoders have on the rest of the program, in order, as text.
class EffectRecorder : public TextSender,
                       public LogSink,
                       public CsvRowSink,
                       public UserFrameDecoder,
                       public WaveSink,
                       public BootInfoView,
                       public AngleOffsetView {
public:
    bool SendText(std::string_view text, bool asHex) override
    {
        events.push_back(std::string(asHex ? "send hex " : "send ") + std::string(text));
        return sendSucceeds;
    }
    void AppendLogLine(std::string_view line) override { events.push_back("log " + std::string(line)); }
    void WriteDataToCSV() override { events.push_back("csv"); }
    void DecodeUserFrame(uint8_t code, std::span<const uint8_t> frame, const ReceiveOptions&) override
    {
        std::string e = "user " + std::to_string(code) + ":";
        for (uint8_t b : frame) {
            e += " " + std::to_string(b);
        }
        events.push_back(e);
    }
    void AppendWavePoint(int channel, int32_t x, float y) override
    {
        events.push_back("wave " + std::to_string(channel) + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void SetBoardInfo(std::string_view caption) override { events.push_back("board " + std::string(caption)); }
    void SetBootInfo(std::string_view caption) override { events.push_back("boot " + std::string(caption)); }
    void SetAngleOffsets(double roll, double pitch) override
    {
        events.push_back("offsets " + std::to_string(roll) + " " + std::to_string(pitch));
    }

    std::vector<std::string> events;
    bool sendSucceeds = true;
};

// An uplink frame with a correct sum: AA AA code len payload sum.
inline std::vector<uint8_t> UplinkFrame(uint8_t code, std::vector<uint8_t> payload)
{
    // Built byte by byte: a range insert after the header trips GCC 12's false bounds warnings.
    std::vector<uint8_t> f;
    f.reserve(payload.size() + 5);
    for (uint8_t b : {uint8_t(0xAA), uint8_t(0xAA), code, static_cast<uint8_t>(payload.size())}) {
        f.push_back(b);
    }
    for (uint8_t b : payload) {
        f.push_back(b);
    }
    uint8_t sum = 0;
    for (uint8_t b : f) {
        sum = static_cast<uint8_t>(sum + b);
    }
    f.push_back(sum);
    return f;
}

// The same frame as bytes for a pseudo-terminal.
inline QByteArray UplinkFrameBytes(uint8_t code, const QByteArray& payload)
{
    const std::vector<uint8_t> f = UplinkFrame(code, std::vector<uint8_t>(payload.begin(), payload.end()));
    return QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<qsizetype>(f.size()));
}

}  // namespace telsoren::link::testing
