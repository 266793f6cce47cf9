/*
 * Stores a series of (x, y) points, x never decreasing, in chunks of up to kChunkPoints that keep
 * x as 16-bit offsets from the chunk's first x and y as floats. Each chunk also keeps min/max
 * summaries per kBlockPoints block and for the whole chunk. Append is the only way points arrive,
 * and it refuses an x below the last one. LowerBound and UpperBound map x to global indexes by
 * searching chunks and then offsets, Span merges block summaries over an index range, and Decimate
 * uses both to reduce a visible x range to a few points per pixel column.
 */
#include "views/wave_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace telsoren::views {

void ValueSpan::Add(float v)
{
    // NaN and infinities are skipped, so a span fed only such values stays empty.
    if (!std::isfinite(v)) {
        return;
    }
    if (empty) {
        min = max = v;
        empty = false;
        return;
    }
    min = std::min(min, v);
    max = std::max(max, v);
}

// Merging through min and max gives the same span as adding every point of the other one.
void ValueSpan::Add(const ValueSpan& other)
{
    if (other.empty) {
        return;
    }
    Add(other.min);
    Add(other.max);
}

// Invariants: dx and y have equal length, blocks has one entry per started block of kBlockPoints
// points, and start equals the total size of all earlier chunks.
struct WaveSeries::Chunk {
    size_t start = 0;  // global index of the chunk's first point
    int32_t x0 = 0;
    int32_t lastX = 0;
    std::vector<uint16_t> dx;
    std::vector<float> y;
    std::vector<ValueSpan> blocks;
    ValueSpan all;

    size_t Size() const { return y.size(); }
    int32_t X(size_t offset) const { return x0 + dx[offset]; }

    // Offsets [a, b): single points up to the next block boundary, whole block summaries, then the
    // tail. If kBlockPoints were 64, a = 10 and b = 200 would read points 10-63, blocks 1 and 2,
    // then points 192-199.
    ValueSpan SpanOf(size_t a, size_t b) const
    {
        ValueSpan span;
        if (a == 0 && b == Size()) {
            return all;
        }
        while (a < b && a % kBlockPoints != 0) {
            span.Add(y[a++]);
        }
        while (a + kBlockPoints <= b) {
            span.Add(blocks[a / kBlockPoints]);
            a += kBlockPoints;
        }
        while (a < b) {
            span.Add(y[a++]);
        }
        return span;
    }
};

WaveSeries::WaveSeries() = default;
WaveSeries::~WaveSeries() = default;
WaveSeries::WaveSeries(WaveSeries&&) noexcept = default;
WaveSeries& WaveSeries::operator=(WaveSeries&&) noexcept = default;

WaveSeries::Chunk& WaveSeries::NewChunk(int32_t x0)
{
    // The previous chunk will not grow again, so its spare capacity is released.
    if (!m_chunks.empty()) {
        Chunk& last = *m_chunks.back();
        last.dx.shrink_to_fit();
        last.y.shrink_to_fit();
        last.blocks.shrink_to_fit();
    }
    auto chunk = std::make_unique<Chunk>();
    chunk->start = m_size;
    chunk->x0 = x0;
    chunk->lastX = x0;
    chunk->dx.reserve(64);
    chunk->y.reserve(64);
    m_chunks.push_back(std::move(chunk));
    return *m_chunks.back();
}

bool WaveSeries::Append(int32_t x, float y)
{
    Chunk* chunk = m_chunks.empty() ? nullptr : m_chunks.back().get();
    // An equal x is allowed; only a smaller one is refused.
    if (chunk != nullptr && x < chunk->lastX) {
        return false;
    }
    if (chunk == nullptr || chunk->Size() == kChunkPoints ||
        static_cast<int64_t>(x) - chunk->x0 > std::numeric_limits<uint16_t>::max()) {
        chunk = &NewChunk(x);
    }
    const size_t offset = chunk->Size();
    chunk->dx.push_back(static_cast<uint16_t>(x - chunk->x0));
    chunk->y.push_back(y);
    chunk->lastX = x;
    // The first point of each block opens that block's summary.
    if (offset % kBlockPoints == 0) {
        chunk->blocks.emplace_back();
    }
    chunk->blocks.back().Add(y);
    chunk->all.Add(y);
    ++m_size;
    return true;
}

void WaveSeries::Clear()
{
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_size = 0;
}

WaveSeries::Location WaveSeries::Locate(size_t index) const
{
    // index must be below Size(). The first chunk starting after index is found, and the one
    // before it holds the point.
    auto it = std::partition_point(m_chunks.begin(), m_chunks.end(),
                                   [index](const std::unique_ptr<Chunk>& c) { return c->start <= index; });
    const size_t chunk = static_cast<size_t>(it - m_chunks.begin()) - 1;
    return {chunk, index - m_chunks[chunk]->start};
}

int32_t WaveSeries::X(size_t index) const
{
    const Location loc = Locate(index);
    return m_chunks[loc.chunk]->X(loc.offset);
}

float WaveSeries::Y(size_t index) const
{
    const Location loc = Locate(index);
    return m_chunks[loc.chunk]->y[loc.offset];
}

int32_t WaveSeries::FirstX() const { return m_chunks.empty() ? 0 : m_chunks.front()->x0; }

int32_t WaveSeries::LastX() const { return m_chunks.empty() ? 0 : m_chunks.back()->lastX; }

size_t WaveSeries::LowerBound(double x) const
{
    // The first index whose X is at least x, or m_size for NaN or an x past every point. With x0
    // 10 and x 10.2, the ceiling gives offset 1, so a point at x 10 is skipped.
    if (std::isnan(x)) {
        return m_size;
    }
    auto it = std::partition_point(m_chunks.begin(), m_chunks.end(),
                                   [x](const std::unique_ptr<Chunk>& c) { return c->lastX < x; });
    if (it == m_chunks.end()) {
        return m_size;
    }
    const Chunk& c = **it;
    const double target = std::ceil(x - c.x0);
    if (target <= 0) {
        return c.start;
    }
    const auto key = static_cast<uint16_t>(target);  // <= lastX - x0, which fits
    return c.start + static_cast<size_t>(std::lower_bound(c.dx.begin(), c.dx.end(), key) - c.dx.begin());
}

size_t WaveSeries::UpperBound(double x) const
{
    // The first index whose X is above x; the floor of x - x0 makes a fractional x keep the points
    // at or below it.
    if (std::isnan(x)) {
        return m_size;
    }
    auto it = std::partition_point(m_chunks.begin(), m_chunks.end(),
                                   [x](const std::unique_ptr<Chunk>& c) { return c->lastX <= x; });
    if (it == m_chunks.end()) {
        return m_size;
    }
    const Chunk& c = **it;
    const double target = std::floor(x - c.x0);
    if (target < 0) {
        return c.start;
    }
    const auto key = static_cast<uint16_t>(target);
    return c.start + static_cast<size_t>(std::upper_bound(c.dx.begin(), c.dx.end(), key) - c.dx.begin());
}

ValueSpan WaveSeries::Span(size_t first, size_t last) const
{
    ValueSpan span;
    // Indexes [first, last) with last clipped to the size; an empty or inverted range gives an
    // empty span.
    last = std::min(last, m_size);
    if (first >= last) {
        return span;
    }
    Location loc = Locate(first);
    size_t remaining = last - first;
    for (size_t c = loc.chunk; c < m_chunks.size() && remaining > 0; ++c) {
        const Chunk& chunk = *m_chunks[c];
        const size_t a = (c == loc.chunk) ? loc.offset : 0;
        const size_t b = std::min(chunk.Size(), a + remaining);
        span.Add(chunk.SpanOf(a, b));
        remaining -= b - a;
    }
    return span;
}

ValueSpan WaveSeries::SpanInX(double xmin, double xmax) const { return Span(LowerBound(xmin), UpperBound(xmax)); }

void WaveSeries::Decimate(double xmin, double xmax, int columns, bool drawAll, std::vector<DecimatedPoint>& out) const
{
    // The points just before and just after the range are added too, so lines reach the plot
    // edges.
    out.clear();
    if (m_size == 0 || columns <= 0 || !(xmax > xmin)) {
        return;
    }
    const size_t inFirst = LowerBound(xmin);
    const size_t inLast = UpperBound(xmax);  // exclusive
    auto emit = [&](size_t i) { out.push_back({static_cast<double>(X(i)), Y(i)}); };

    if (inFirst > 0) {
        emit(inFirst - 1);
    }
    const size_t inside = inLast - inFirst;
    // Up to 2 points per column, or 16 with drawAll, are drawn as they are; beyond that each
    // column gives its first point, min and max at the column's middle x, and its last point, so
    // at most four.
    const size_t budget = static_cast<size_t>(columns) * (drawAll ? 16 : 2);
    if (inside <= budget) {
        for (size_t i = inFirst; i < inLast; ++i) {
            emit(i);
        }
    } else {
        const double width = (xmax - xmin) / columns;
        size_t begin = inFirst;
        for (int col = 0; col < columns && begin < inLast; ++col) {
            // The last column takes everything left, so points rounding puts past the final
            // boundary are still drawn.
            const size_t end = (col == columns - 1) ? inLast : std::min(inLast, LowerBound(xmin + (col + 1) * width));
            if (end <= begin) {
                continue;
            }
            const size_t count = end - begin;
            emit(begin);
            if (count > 2) {
                const ValueSpan span = Span(begin, end);
                if (!span.empty) {
                    const double middle = (static_cast<double>(X(begin)) + X(end - 1)) / 2;
                    out.push_back({middle, span.min});
                    out.push_back({middle, span.max});
                }
            }
            if (count > 1) {
                emit(end - 1);
            }
            begin = end;
        }
    }
    if (inLast < m_size) {
        emit(inLast);
    }
}

void WaveSeries::ForEachPoint(const std::function<void(int32_t, float)>& visit) const
{
    // Visits every point in index order.
    for (const auto& chunk : m_chunks) {
        for (size_t i = 0; i < chunk->Size(); ++i) {
            visit(chunk->X(i), chunk->y[i]);
        }
    }
}

size_t WaveSeries::MemoryBytes() const
{
    // Sums only object sizes and vector capacities, so reserved but unused space counts too.
    size_t bytes = sizeof(*this) + m_chunks.capacity() * sizeof(std::unique_ptr<Chunk>);
    for (const auto& chunk : m_chunks) {
        bytes += sizeof(Chunk) + chunk->dx.capacity() * sizeof(uint16_t) + chunk->y.capacity() * sizeof(float) +
                 chunk->blocks.capacity() * sizeof(ValueSpan);
    }
    return bytes;
}

}  // namespace telsoren::views
