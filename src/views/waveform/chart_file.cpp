/*
 * Reads and writes the chart file, every integer little-endian whatever the host. Reading pulls
 * bytes through ChunkedReader, which buffers at most 1 MiB, checksums each byte before the last
 * four as it arrives, and calls the progress callback between fills. ReadChartFile checks the
 * magic and version, then walks the header, channels and points within a limit set at the body's
 * end, and only then compares the stored CRC. Writing goes through Writer, which buffers 64 KiB,
 * folds each flushed piece into its CRC and appends that CRC in Finish.
 */
#include "views/waveform/chart_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/crc32.h"

namespace telsoren::views {

namespace {

constexpr uint8_t kMagic[8] = {'T', 'S', 'R', 'W', 'A', 'V', 'E', 0x1A};
// 8 + 2 + 2 + 4 + 4 = 20: magic, version, channel count, background and four one-byte fields.
constexpr size_t kHeaderSize = 20;
constexpr size_t kCrcSize = 4;
constexpr size_t kTitleMax = 255;
constexpr size_t kPointSize = 8;
// 4 + 1 + 1 + 2 + 8 = 16, with the title bytes counted apart.
constexpr size_t kChannelFixedSize = 16;  // colour, visible, reserved, title length, point count
constexpr uint64_t kReadChunk = uint64_t{1} << 20;
// How often a long read reports its progress between chunks.
constexpr uint64_t kPointsPerReport = 1 << 16;

// Pulls the file through a buffer of one chunk, checksumming the body as it arrives, so a file of any size
// is walked once and a file that ends early is only ever a short read.
class ChunkedReader {
public:
    // The buffer is the smaller of one chunk and the file. bodySize is 0 for a file under four
    // bytes, which leaves nothing checksummed.
    ChunkedReader(const ChartChunkReader& read, uint64_t fileSize, const std::function<bool(uint64_t)>& report)
        : m_read(read),
          m_fileSize(fileSize),
          m_bodySize(fileSize >= kCrcSize ? fileSize - kCrcSize : 0),
          m_limit(fileSize),
          m_report(report),
          m_buffer(static_cast<size_t>(std::min<uint64_t>(kReadChunk, fileSize)))
    {
    }

    // Counted from the position of bytes taken, not bytes read, which may run up to a buffer
    // ahead.
    uint64_t Remaining() const { return m_limit - m_position; }
    // Ends what may be taken at `limit` bytes into the file.
    void SetLimit(uint64_t limit) { m_limit = std::min(limit, m_fileSize); }
    bool Cancelled() const { return m_cancelled; }
    uint32_t BodyCrc() const { return m_crc; }
    // Tells the progress callback how far the read is; false once cancelled.
    bool Report()
    {
        // Once cancelled it stays cancelled, and the callback is not asked again.
        m_cancelled = m_cancelled || !m_report(m_fileOffset);
        return !m_cancelled;
    }
    bool Take(size_t n, const uint8_t*& out)
    {
        // The limit is checked before any read, so a field cannot take bytes past the body while
        // the limit is set. Bytes already buffered are handed out without a fill.
        if (Remaining() < n || (m_end - m_begin < n && !Fill(n))) {
            return false;
        }
        // out points into the buffer and holds only until the next Take, which may move or
        // overwrite those bytes.
        out = m_buffer.data() + m_begin;
        m_begin += n;
        m_position += n;
        return true;
    }
    template <typename T>
    bool Read(T& value)
    {
        const uint8_t* p = nullptr;
        if (!Take(sizeof(T), p)) {
            return false;
        }
        // Built low byte first. For int32_t the cast keeps the low 32 bits, so bytes FF FF FF FF
        // read as -1.
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            v |= static_cast<uint64_t>(p[i]) << (8 * i);
        }
        value = static_cast<T>(v);
        return true;
    }

private:
    bool Fill(size_t n)
    {
        // Slides the unread tail to the front so the rest of the buffer is free for new bytes.
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
        // Progress is reported before each read, so a cancel takes effect between reads.
        while (m_end < n) {
            if (!Report()) {
                return false;
            }
            // Never asks for bytes beyond fileSize, so a file that grew during the read is read
            // only to its starting size.
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(m_buffer.size() - m_end, m_fileSize - m_fileOffset));
            // got is capped at want in case the reader returns more than it was asked for.
            const size_t got = want == 0 ? 0 : std::min(want, m_read(m_buffer.data() + m_end, want));
            if (got == 0) {
                return false;  // the file ended before the size it had when the read began
            }
            // Example: with bodySize 100, m_fileOffset 96 and got 8, only 4 bytes go into the CRC.
            if (m_fileOffset < m_bodySize) {
                const size_t body = static_cast<size_t>(std::min<uint64_t>(got, m_bodySize - m_fileOffset));
                m_crc = platform::Crc32({m_buffer.data() + m_end, body}, m_crc);
            }
            m_end += got;
            m_fileOffset += got;
        }
        return true;
    }

    // These are references to the caller's reader and callback, so the ChunkedReader must not
    // outlive them.
    const ChartChunkReader& m_read;
    const uint64_t m_fileSize;
    const uint64_t m_bodySize;
    uint64_t m_limit;
    const std::function<bool(uint64_t)>& m_report;
    std::vector<uint8_t> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    uint64_t m_position = 0;    ///< file offset of the next byte taken
    uint64_t m_fileOffset = 0;  ///< file offset of the next byte read
    uint32_t m_crc = 0;
    bool m_cancelled = false;
};

class Writer {
public:
    // Holds sink by reference, so the sink must outlive the Writer.
    explicit Writer(const std::function<bool(const char*, size_t)>& sink) : m_sink(sink) { m_buffer.reserve(kFlushAt); }

    template <typename T>
    void Put(T value)
    {
        // Example: Put<uint32_t>(0x11223344) appends 44 33 22 11.
        const auto v = static_cast<uint64_t>(value);
        for (size_t i = 0; i < sizeof(T); ++i) {
            m_buffer.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
        // A failed flush is not reported here. It stays in m_ok and comes out in Finish.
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
        // The CRC goes straight to the sink, never through the buffer, so it is not folded into
        // itself.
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
        // After a sink failure nothing more is sent or checksummed, but the buffer is still
        // cleared so it stops growing.
        if (m_ok && !m_buffer.empty()) {
            m_crc = platform::Crc32({reinterpret_cast<const uint8_t*>(m_buffer.data()), m_buffer.size()}, m_crc);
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

// memcpy copies the bit pattern exactly, so negative zero and NaN payloads round-trip through
// BitsFloat.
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

// Returns an empty string for None and for any value outside the enum.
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

ChartReadError ReadChartFile(uint64_t fileSize, const ChartChunkReader& read, ChartDocument& doc,
                             const ChartProgress& progress)
{
    const uint64_t bodySize = fileSize >= kCrcSize ? fileSize - kCrcSize : 0;
    // With no progress callback a read is never cancelled. done is capped at bodySize because the
    // reader's offset also counts the four CRC bytes.
    const std::function<bool(uint64_t)> report = [&progress, bodySize](uint64_t done) {
        return !progress || progress(std::min(done, bodySize), bodySize);
    };
    ChunkedReader in(read, fileSize, report);
    // A short read is a file cut off, or one that shrank while it was read.
    const auto cut = [&in] { return in.Cancelled() ? ChartReadError::Cancelled : ChartReadError::Truncated; };
    const uint8_t* magic = nullptr;
    // A file shorter than the magic fails Take and counts as not a chart file, unless the read was
    // cancelled.
    if (!in.Take(sizeof kMagic, magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
        return in.Cancelled() ? ChartReadError::Cancelled : ChartReadError::NotAChartFile;
    }
    uint16_t version = 0;
    if (!in.Read(version)) {
        return cut();
    }
    // The version is judged before the size, so a newer file is refused whatever its length.
    if (version > kChartFileVersion) {
        return ChartReadError::NewerVersion;
    }
    if (version == 0) {
        return ChartReadError::Damaged;
    }
    // A file under 24 bytes cannot hold the header and the CRC.
    if (fileSize < kHeaderSize + kCrcSize) {
        return ChartReadError::Truncated;
    }
    // Walk the structure before judging the checksum, so a cut-off file is reported as truncated.
    in.SetLimit(bodySize);
    uint16_t channels = 0;
    uint32_t background = 0;
    uint8_t legend = 0, lineWidth = 0, drawAll = 0, reserved = 0;
    if (!in.Read(channels) || !in.Read(background) || !in.Read(legend) || !in.Read(lineWidth) || !in.Read(drawAll) ||
        !in.Read(reserved)) {
        return cut();
    }
    // The channel count must be exactly kWaveChannels, the colour must fit in 24 bits, each flag
    // must be 0 or 1, and the line width must be 1 to 3.
    if (channels != kWaveChannels || background > 0x00FFFFFF || legend > 1 || lineWidth < 1 || lineWidth > 3 ||
        drawAll > 1 || reserved != 0) {
        return ChartReadError::Damaged;
    }
    // doc is filled as fields pass their checks, so a later failure leaves it partly written.
    doc.looks = {background, legend == 1, lineWidth, drawAll == 1};

    for (int c = 0; c < kWaveChannels; ++c) {
        uint32_t colour = 0;
        uint8_t visible = 0, pad = 0;
        uint16_t titleLength = 0;
        if (!in.Read(colour) || !in.Read(visible) || !in.Read(pad) || !in.Read(titleLength)) {
            return cut();
        }
        if (colour > 0x00FFFFFF || visible > 1 || pad != 0 || titleLength > kTitleMax) {
            return ChartReadError::Damaged;
        }
        const uint8_t* title = nullptr;
        ChartChannelInfo& info = doc.channels[c];
        if (!in.Take(titleLength, title)) {
            return cut();
        }
        // The title is copied byte for byte, and its UTF-8 is not checked.
        info.title.assign(reinterpret_cast<const char*>(title), titleLength);
        uint64_t count = 0;
        if (!in.Read(count)) {
            return cut();
        }
        // A count the rest of the body cannot hold is refused before any point is read. Example:
        // with 80 bytes left, 80 / 8 = 10 points fit, so a count of 11 is truncated.
        if (count > in.Remaining() / kPointSize) {
            return ChartReadError::Truncated;
        }
        info.colour = colour;
        info.visible = visible == 1;
        WaveSeries& series = doc.series[c];
        series.Clear();
        for (uint64_t i = 0; i < count; ++i) {
            // Reports once every 65536 points, first at point 0, besides the reports made between
            // buffer fills.
            if (i % kPointsPerReport == 0 && !in.Report()) {
                return ChartReadError::Cancelled;
            }
            int32_t x = 0;
            uint32_t y = 0;
            if (!in.Read(x) || !in.Read(y)) {
                return cut();
            }
            // An x beyond kWaveLargestX would become the recorder's sample index, leaving it no room to go on.
            if (x < 0 || x > kWaveLargestX || !series.Append(x, BitsFloat(y))) {
                return ChartReadError::Damaged;
            }
        }
    }
    // Every body byte must belong to a field, so bytes left before the CRC mean the file is
    // damaged.
    if (in.Remaining() != 0) {
        return ChartReadError::Damaged;
    }
    // Lifts the limit to the whole file so the four CRC bytes can be taken.
    in.SetLimit(fileSize);
    uint32_t storedCrc = 0;
    if (!in.Read(storedCrc)) {
        return cut();
    }
    // BodyCrc covers exactly the bytes before the CRC, because Fill stops adding at bodySize.
    return storedCrc == in.BodyCrc() ? ChartReadError::None : ChartReadError::Damaged;
}

ChartReadError ParseChartFile(std::span<const uint8_t> bytes, ChartDocument& doc, const ChartProgress& progress)
{
    // at is captured by reference and outlives the reader, because ReadChartFile returns before
    // this function does.
    size_t at = 0;
    return ReadChartFile(
        bytes.size(),
        [bytes, &at](uint8_t* dest, size_t size) {
            // Never copies past the end of bytes. It returns 0 at the end, which ReadChartFile
            // takes as a short read.
            const size_t take = std::min(size, bytes.size() - at);
            std::memcpy(dest, bytes.data() + at, take);
            at += take;
            return take;
        },
        doc, progress);
}

uint64_t ChartFileSize(const std::array<ChartChannelInfo, kWaveChannels>& channels,
                       const std::array<const WaveSeries*, kWaveChannels>& series)
{
    // Counts as WriteChartFile writes: titles are capped at 255 bytes and a null series has no
    // points. Example: 20 channels with empty titles and no points give 24 + 20 × 16 = 344 bytes.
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
    // The top byte is masked off so the reader's 24-bit colour check passes.
    out.Put<uint32_t>(looks.background & 0x00FFFFFF);
    out.Put<uint8_t>(looks.legendVisible ? 1 : 0);
    // The width is clamped to the 1 to 3 range the reader accepts.
    out.Put<uint8_t>(static_cast<uint8_t>(std::clamp(looks.lineWidth, 1, 3)));
    out.Put<uint8_t>(looks.drawAllPoints ? 1 : 0);
    out.Put<uint8_t>(0);
    for (int c = 0; c < kWaveChannels; ++c) {
        const ChartChannelInfo& info = channels[c];
        // Capped at 255 bytes, the same way ChartFileSize counts it.
        const size_t titleLength = std::min(info.title.size(), kTitleMax);
        out.Put<uint32_t>(info.colour & 0x00FFFFFF);
        out.Put<uint8_t>(info.visible ? 1 : 0);
        out.Put<uint8_t>(0);
        out.Put<uint16_t>(static_cast<uint16_t>(titleLength));
        out.PutBytes(info.title.data(), titleLength);
        const WaveSeries* points = series[c];
        // The count comes from Size() and must equal the number of points ForEachPoint visits, or
        // the reader finds bytes left over or missing.
        out.Put<uint64_t>(points != nullptr ? points->Size() : 0);
        if (points != nullptr) {
            points->ForEachPoint([&out](int32_t x, float y) {
                // x goes out as its 32-bit two's-complement pattern, which the reader turns back
                // into int32_t.
                out.Put<uint32_t>(static_cast<uint32_t>(x));
                out.Put<uint32_t>(FloatBits(y));
            });
        }
    }
    // Put never stops early. After a sink failure later flushes do nothing, and Finish reports the
    // failure.
    return out.Finish();
}

}  // namespace telsoren::views
