#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace telsoren::views {

// Smallest and largest finite value of a stretch of points; empty when it held none.
struct ValueSpan {
    float min = 0;
    float max = 0;
    bool empty = true;

    void Add(float v);
    void Add(const ValueSpan& other);
};

struct DecimatedPoint {
    double x = 0;
    float y = 0;
};

// One channel's recording: points in ascending integer x that only grow until cleared. A recording may
// run for hours at a thousand points a second, so points are kept in chunks (no reallocation of the
// whole history, no doubling slack) with the x stored as a 16-bit step from the chunk's first x, and
// every 64 points carry their value span, so that range queries and per-column decimation cost
// about the number of pixel columns, not the number of points.
class WaveSeries {
public:
    static constexpr size_t kChunkPoints = 8192;
    static constexpr size_t kBlockPoints = 64;
    // From this many points per pixel column on, columns are filled from whole blocks.
    static constexpr size_t kBlockModePoints = 16 * kBlockPoints;

    WaveSeries();
    ~WaveSeries();
    WaveSeries(WaveSeries&&) noexcept;
    WaveSeries& operator=(WaveSeries&&) noexcept;

    // False (and nothing stored) when x is below the last x: the index only runs forward.
    bool Append(int32_t x, float y);
    void Clear();

    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    int32_t X(size_t index) const;
    float Y(size_t index) const;
    int32_t FirstX() const;
    int32_t LastX() const;

    // First index whose x is >= x (LowerBound) or > x (UpperBound); Size() when there is none.
    size_t LowerBound(double x) const;
    size_t UpperBound(double x) const;

    // Value span of the points with index in [first, last).
    ValueSpan Span(size_t first, size_t last) const;
    // Value span of the points with x in [xmin, xmax].
    ValueSpan SpanInX(double xmin, double xmax) const;

    // Points to draw for the view [xmin, xmax] on `columns` pixel columns, in x order: the nearest point
    // outside each edge, then per column its first, lowest, highest and last point, so the polyline
    // covers exactly the pixels the full line would. With drawAll every point is given as long as
    // there are not many more points than pixels (beyond that, extra points are invisible anyway).
    // Beyond kBlockModePoints points per column a column takes the lowest and highest value of the
    // 64-point blocks that start in it (a block is then under 1/16 of a pixel wide).
    void Decimate(double xmin, double xmax, int columns, bool drawAll, std::vector<DecimatedPoint>& out) const;

    // Calls visit(x, y) for every point in order.
    void ForEachPoint(const std::function<void(int32_t, float)>& visit) const;

    // Bytes held, including chunk bookkeeping and unused capacity.
    size_t MemoryBytes() const;

private:
    struct Chunk;
    struct Location {
        size_t chunk;
        size_t offset;
    };

    Location Locate(size_t index) const;
    // First point at or after `from` whose x is >= x; `from` must not lie beyond it.
    Location LowerBoundFrom(Location from, double x) const;
    size_t IndexOf(Location loc) const;
    ValueSpan SpanFrom(Location loc, size_t count) const;
    void DecimateBlocks(double xmin, double xmax, int columns, size_t inFirst, size_t inLast,
                        std::vector<DecimatedPoint>& out) const;
    Chunk& NewChunk(int32_t x0);

    // Chunk bookkeeping kept apart from the chunks, so searches touch a few contiguous cache lines.
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::vector<size_t> m_chunkStart;
    std::vector<int32_t> m_chunkLastX;
    size_t m_size = 0;
};

}  // namespace telsoren::views
