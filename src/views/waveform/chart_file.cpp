#include "views/waveform/chart_file.h"

#include <algorithm>
#include <cstring>

namespace telsoren::views {

namespace {

constexpr uint8_t kMagic[8] = {'T', 'S', 'R', 'W', 'A', 'V', 'E', 0x1A};
constexpr size_t kHeaderSize = 20;
constexpr size_t kCrcSize = 4;
constexpr size_t kTitleMax = 255;
constexpr size_t kPointSize = 8;
constexpr size_t kChannelFixedSize = 16;  // colour, visible, reserved, title length, point count
// How often a long read reports its progress.
constexpr size_t kCrcSlice = size_t{4} << 20;
constexpr uint64_t kPointsPerReport = 1 << 16;

const std::array<uint32_t, 256>& CrcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    return table;
}

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    size_t Remaining() const { return m_bytes.size() - m_pos; }
    size_t Position() const { return m_pos; }
    bool Take(size_t n, const uint8_t*& out)
    {
        if (Remaining() < n) {
            return false;
        }
        out = m_bytes.data() + m_pos;
        m_pos += n;
        return true;
    }
    template <typename T>
    bool Read(T& value)
    {
        const uint8_t* p = nullptr;
        if (!Take(sizeof(T), p)) {
            return false;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            v |= static_cast<uint64_t>(p[i]) << (8 * i);
        }
        value = static_cast<T>(v);
        return true;
    }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
};

class Writer {
public:
    explicit Writer(const std::function<bool(const char*, size_t)>& sink) : m_sink(sink) { m_buffer.reserve(kFlushAt); }

    template <typename T>
    void Put(T value)
    {
        const auto v = static_cast<uint64_t>(value);
        for (size_t i = 0; i < sizeof(T); ++i) {
            m_buffer.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
        FlushIfFull();
    }
    void PutBytes(const void* data, size_t size)
    {
        m_buffer.append(static_cast<const char*>(data), size);
        FlushIfFull();
    }
    bool Finish()
    {
        if (!Flush()) {
            return false;
        }
        uint8_t crc[4];
        for (int i = 0; i < 4; ++i) {
            crc[i] = static_cast<uint8_t>(m_crc >> (8 * i));
        }
        return m_ok && m_sink(reinterpret_cast<const char*>(crc), sizeof crc);
    }

private:
    static constexpr size_t kFlushAt = 1 << 16;

    void FlushIfFull()
    {
        if (m_buffer.size() >= kFlushAt) {
            Flush();
        }
    }
    bool Flush()
    {
        if (m_ok && !m_buffer.empty()) {
            m_crc = Crc32(m_crc, reinterpret_cast<const uint8_t*>(m_buffer.data()), m_buffer.size());
            m_ok = m_sink(m_buffer.data(), m_buffer.size());
        }
        m_buffer.clear();
        return m_ok;
    }

    const std::function<bool(const char*, size_t)>& m_sink;
    std::string m_buffer;
    uint32_t m_crc = 0;
    bool m_ok = true;
};

uint32_t FloatBits(float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size)
{
    const auto& table = CrcTable();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

std::string ChartReadErrorText(ChartReadError error)
{
    switch (error) {
        case ChartReadError::None:
            return {};
        case ChartReadError::NotAChartFile:
            return "该文件不是波形图文件。";
        case ChartReadError::NewerVersion:
            return "该波形图文件来自更新的版本，无法读取。";
        case ChartReadError::Truncated:
            return "波形图文件不完整（已被截断）。";
        case ChartReadError::Damaged:
            return "波形图文件已损坏。";
        case ChartReadError::Cancelled:
            return "波形图读取已取消。";
    }
    return {};
}

ChartReadError ParseChartFile(std::span<const uint8_t> bytes, ChartDocument& doc, const ChartProgress& progress)
{
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        return ChartReadError::NotAChartFile;
    }
    Reader header(bytes.subspan(sizeof kMagic));
    uint16_t version = 0;
    if (!header.Read(version)) {
        return ChartReadError::Truncated;
    }
    if (version > kChartFileVersion) {
        return ChartReadError::NewerVersion;
    }
    if (version == 0) {
        return ChartReadError::Damaged;
    }
    if (bytes.size() < kHeaderSize + kCrcSize) {
        return ChartReadError::Truncated;
    }
    const size_t bodySize = bytes.size() - kCrcSize;
    Reader crcReader(bytes.subspan(bodySize));
    uint32_t storedCrc = 0;
    crcReader.Read(storedCrc);
    // The checksum pass is the first half of the work, walking the points the second.
    const uint64_t total = 2 * uint64_t{bodySize};
    auto report = [&progress, total](uint64_t done) { return !progress || progress(done, total); };
    uint32_t crc = 0;
    for (size_t at = 0; at < bodySize; at += kCrcSlice) {
        if (!report(at)) {
            return ChartReadError::Cancelled;
        }
        crc = Crc32(crc, bytes.data() + at, std::min(kCrcSlice, bodySize - at));
    }
    const bool crcOk = crc == storedCrc;

    // Walk the structure before judging the checksum, so a cut-off file is reported as truncated.
    Reader in(bytes.first(bodySize).subspan(sizeof kMagic + sizeof version));
    uint16_t channels = 0;
    uint32_t background = 0;
    uint8_t legend = 0, lineWidth = 0, drawAll = 0, reserved = 0;
    if (!in.Read(channels) || !in.Read(background) || !in.Read(legend) || !in.Read(lineWidth) || !in.Read(drawAll) ||
        !in.Read(reserved)) {
        return ChartReadError::Truncated;
    }
    if (channels != kWaveChannels || background > 0x00FFFFFF || legend > 1 || lineWidth < 1 || lineWidth > 3 ||
        drawAll > 1 || reserved != 0) {
        return ChartReadError::Damaged;
    }
    doc.looks = {background, legend == 1, lineWidth, drawAll == 1};

    for (int c = 0; c < kWaveChannels; ++c) {
        uint32_t colour = 0;
        uint8_t visible = 0, pad = 0;
        uint16_t titleLength = 0;
        if (!in.Read(colour) || !in.Read(visible) || !in.Read(pad) || !in.Read(titleLength)) {
            return ChartReadError::Truncated;
        }
        if (colour > 0x00FFFFFF || visible > 1 || pad != 0 || titleLength > kTitleMax) {
            return ChartReadError::Damaged;
        }
        const uint8_t* title = nullptr;
        uint64_t count = 0;
        if (!in.Take(titleLength, title) || !in.Read(count)) {
            return ChartReadError::Truncated;
        }
        if (count > in.Remaining() / kPointSize) {
            return ChartReadError::Truncated;
        }
        ChartChannelInfo& info = doc.channels[c];
        info.title.assign(reinterpret_cast<const char*>(title), titleLength);
        info.colour = colour;
        info.visible = visible == 1;
        WaveSeries& series = doc.series[c];
        series.Clear();
        for (uint64_t i = 0; i < count; ++i) {
            if (i % kPointsPerReport == 0 && !report(bodySize + in.Position())) {
                return ChartReadError::Cancelled;
            }
            int32_t x = 0;
            uint32_t y = 0;
            in.Read(x);
            in.Read(y);
            // An x beyond kWaveLargestX would become the recorder's sample index, leaving it no room to go on.
            if (x < 0 || x > kWaveLargestX || !series.Append(x, BitsFloat(y))) {
                return ChartReadError::Damaged;
            }
        }
    }
    if (in.Remaining() != 0 || !crcOk) {
        return ChartReadError::Damaged;
    }
    return ChartReadError::None;
}

uint64_t ChartFileSize(const std::array<ChartChannelInfo, kWaveChannels>& channels,
                       const std::array<const WaveSeries*, kWaveChannels>& series)
{
    uint64_t size = kHeaderSize + kCrcSize;
    for (int c = 0; c < kWaveChannels; ++c) {
        size += kChannelFixedSize + std::min(channels[c].title.size(), kTitleMax);
        size += series[c] != nullptr ? kPointSize * uint64_t{series[c]->Size()} : 0;
    }
    return size;
}

bool WriteChartFile(const ChartLooks& looks, const std::array<ChartChannelInfo, kWaveChannels>& channels,
                    const std::array<const WaveSeries*, kWaveChannels>& series,
                    const std::function<bool(const char* data, size_t size)>& sink)
{
    Writer out(sink);
    out.PutBytes(kMagic, sizeof kMagic);
    out.Put<uint16_t>(kChartFileVersion);
    out.Put<uint16_t>(kWaveChannels);
    out.Put<uint32_t>(looks.background & 0x00FFFFFF);
    out.Put<uint8_t>(looks.legendVisible ? 1 : 0);
    out.Put<uint8_t>(static_cast<uint8_t>(std::clamp(looks.lineWidth, 1, 3)));
    out.Put<uint8_t>(looks.drawAllPoints ? 1 : 0);
    out.Put<uint8_t>(0);
    for (int c = 0; c < kWaveChannels; ++c) {
        const ChartChannelInfo& info = channels[c];
        const size_t titleLength = std::min(info.title.size(), kTitleMax);
        out.Put<uint32_t>(info.colour & 0x00FFFFFF);
        out.Put<uint8_t>(info.visible ? 1 : 0);
        out.Put<uint8_t>(0);
        out.Put<uint16_t>(static_cast<uint16_t>(titleLength));
        out.PutBytes(info.title.data(), titleLength);
        const WaveSeries* points = series[c];
        out.Put<uint64_t>(points != nullptr ? points->Size() : 0);
        if (points != nullptr) {
            points->ForEachPoint([&out](int32_t x, float y) {
                out.Put<uint32_t>(static_cast<uint32_t>(x));
                out.Put<uint32_t>(FloatBits(y));
            });
        }
    }
    return out.Finish();
}

}  // namespace telsoren::views
