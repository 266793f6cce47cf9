/*
 * Keeps a series of points whose x never goes down, and answers x searches, value spans and
 * per-pixel decimation over it. Append writes only to the last chunk and starts a new one when
 * that chunk is full or the x step would leave the 16-bit range. m_chunkStart and m_chunkLastX run
 * parallel to m_chunks, giving each chunk's first global index and its last x. Locate turns a
 * global index into chunk and offset for the other reads. Spans combine per-block summaries with
 * point scans, and non-finite y values are stored but never enter a span.
 */
#include "views/waveform/wave_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace telsoren::views {

// Non-finite values are ignored, so a span fed only NaN or infinities stays empty.
void ValueSpan::Add(float v)
{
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

// Going through Add(float) keeps the empty flag right when this span is still empty.
void ValueSpan::Add(const ValueSpan& other)
{
    if (other.empty) {
        return;
    }
    Add(other.min);
    Add(other.max);
}

namespace {

// A block's value span in 8 bytes; min > max marks a block without finite values.
struct BlockSpan {
    // These start values are neutral for std::min and std::max, so a block summary can be merged
    // without first checking whether it is empty.
    float min = std::numeric_limits<float>::infinity();
    float max = -std::numeric_limits<float>::infinity();

    void Add(float v)
    {
        if (std::isfinite(v)) {
            min = std::min(min, v);
            max = std::max(max, v);
        }
    }
};

// Skips summaries that saw no finite value, so the infinities never reach a ValueSpan.
void AddBlock(ValueSpan& span, const BlockSpan& block)
{
    if (block.min <= block.max) {
        span.Add(block.min);
        span.Add(block.max);
    }
}

}  // namespace

// Points of one chunk. A recording's x mostly goes up by one from point to point, so a chunk keeps no x
// at all while that holds (x = x0 + offset); the first gap gives it a 16-bit step per point.
struct WaveSeries::Chunk {
    int32_t x0 = 0;
    bool dense = true;
    std::vector<uint16_t> dx;  // empty while dense
    std::vector<float> y;
    std::vector<BlockSpan> blocks;
    BlockSpan all;

    size_t Size() const { return y.size(); }
    // Dense chunks work out x from the offset; sparse ones add the stored 16-bit step to x0.
    int32_t X(size_t offset) const { return x0 + (dense ? static_cast<int32_t>(offset) : dx[offset]); }

    void AppendX(int32_t x)
    {
        const size_t offset = Size();
        // A dense chunk stays dense while each x is exactly x0 plus its offset, for example x0 =
        // 100 with points at 100, 101, 102.
        if (dense && x == x0 + static_cast<int32_t>(offset)) {
            return;
        }
        // The first point off that pattern turns the chunk sparse: steps are filled in for the
        // points already stored (0, 1, ..., offset - 1) so that X() stays correct for them.
        if (dense) {
            dx.reserve(y.capacity());
            for (size_t i = 0; i < offset; ++i) {
                dx.push_back(static_cast<uint16_t>(i));
            }
            dense = false;
        }
        // Append has already started a new chunk when x - x0 would not fit in 16 bits, so this
        // cast does not wrap.
        dx.push_back(static_cast<uint16_t>(x - x0));
    }

    // Adds the finite values of offsets [a, b). A whole chunk uses its total summary; any other
    // range is scanned point by point only up to the first block edge and after the last one. With
    // blocks of 8 points, for example, a = 5 and b = 30 scan 5..7, merge blocks 1 and 2 (8..23),
    // then scan 24..29.
    void AddSpan(ValueSpan& span, size_t a, size_t b) const
    {
        if (a == 0 && b == Size()) {
            AddBlock(span, all);
            return;
        }
        BlockSpan scan;
        while (a < b && a % kBlockPoints != 0) {
            scan.Add(y[a++]);
        }
        while (a + kBlockPoints <= b) {
            const BlockSpan& block = blocks[a / kBlockPoints];
            scan.min = std::min(scan.min, block.min);
            scan.max = std::max(scan.max, block.max);
            a += kBlockPoints;
        }
        while (a < b) {
            scan.Add(y[a++]);
        }
        AddBlock(span, scan);
    }

    // First offset >= from whose x is >= x (Size() when none). Recordings are nearly evenly spaced, so
    // the search starts where interpolation puts the answer and gallops out from there: one or two
    // probes instead of a dozen scattered reads over a chunk.
    size_t LowerBound(size_t from, double x) const
    {
        const size_t size = Size();
        // Whole x values only, so rounding up gives the smallest step that is still at or above x:
        // with x0 = 100 and x = 103.2 the target is 4.
        const double target = std::ceil(x - x0);
        // In a dense chunk the step and the offset are the same, so the answer only needs clamping
        // to [from, Size()].
        if (dense) {
            if (target <= static_cast<double>(from)) {
                return std::min(from, size);
            }
            return target >= static_cast<double>(size) ? size : static_cast<size_t>(target);
        }
        // A target below x0 is negative and stops here, because every step is at least 0.
        if (from >= size || target <= dx[from]) {
            return from;
        }
        // Past this check dx[from] < target <= dx[size - 1]. That makes size - 1 > from, keeps
        // spread above zero and lets the target fit the 16-bit key.
        if (target > dx[size - 1]) {
            return size;
        }
        const auto key = static_cast<uint16_t>(target);
        // The answer lies in (from, size - 1].
        const double spread = static_cast<double>(dx[size - 1] - dx[from]);
        // Example: dx = {0, 2, 4, 6, 8}, from = 0, key 5 gives guess 1 + 5 * 4 / 8, truncated to
        // 3; dx[3] = 6 >= 5 and the probe at 2 finds 4 < 5, which leaves the answer 3.
        size_t guess = from + 1 + static_cast<size_t>((key - dx[from]) * static_cast<double>(size - 1 - from) / spread);
        guess = std::clamp(guess, from + 1, size - 1);
        size_t low = from;       // dx[low] < key
        size_t high = size - 1;  // dx[high] >= key
        size_t step = 1;
        if (dx[guess] >= key) {
            high = guess;
            while (high - low > 1) {
                // Once the doubled step would reach past the other bound, the bracket is left for
                // the binary search to finish.
                if (high - low <= step) {
                    break;
                }
                const size_t probe = high - step;
                if (dx[probe] < key) {
                    low = probe;
                    break;
                }
                high = probe;
                step *= 2;
            }
        } else {
            low = guess;
            while (high - low > 1) {
                if (high - low <= step) {
                    break;
                }
                const size_t probe = low + step;
                if (dx[probe] >= key) {
                    high = probe;
                    break;
                }
                low = probe;
                step *= 2;
            }
        }
        // Binary search in (low, high], which by the invariants above holds the first step >= key.
        return static_cast<size_t>(std::lower_bound(dx.begin() + static_cast<std::ptrdiff_t>(low + 1),
                                                    dx.begin() + static_cast<std::ptrdiff_t>(high + 1), key) -
                                   dx.begin());
    }
};

WaveSeries::WaveSeries() = default;
WaveSeries::~WaveSeries() = default;
WaveSeries::WaveSeries(WaveSeries&&) noexcept = default;
WaveSeries& WaveSeries::operator=(WaveSeries&&) noexcept = default;

WaveSeries::Chunk& WaveSeries::NewChunk(int32_t x0)
{
    // Only the last chunk ever grows, so the one before it gives back its spare capacity here.
    if (!m_chunks.empty()) {
        Chunk& last = *m_chunks.back();
        if (!last.dense) {
            last.dx.shrink_to_fit();
        }
        last.y.shrink_to_fit();
        last.blocks.shrink_to_fit();
    }
    auto chunk = std::make_unique<Chunk>();
    chunk->x0 = x0;
    chunk->y.reserve(64);
    m_chunks.push_back(std::move(chunk));
    // The new chunk's first index is the current point count, and its last x starts as x0 until
    // points arrive.
    m_chunkStart.push_back(m_size);
    m_chunkLastX.push_back(x0);
    return *m_chunks.back();
}

bool WaveSeries::Append(int32_t x, float y)
{
    Chunk* chunk = m_chunks.empty() ? nullptr : m_chunks.back().get();
    // Points must come in x order; an x below the last one is refused with false. An equal x is
    // taken and turns a dense chunk sparse.
    if (chunk != nullptr && x < m_chunkLastX.back()) {
        return false;
    }
    // The difference is taken in 64 bits so a large jump cannot overflow before the test.
    if (chunk == nullptr || chunk->Size() == kChunkPoints ||
        static_cast<int64_t>(x) - chunk->x0 > std::numeric_limits<uint16_t>::max()) {
        chunk = &NewChunk(x);
    }
    const size_t offset = chunk->Size();
    chunk->AppendX(x);
    chunk->y.push_back(y);
    m_chunkLastX.back() = x;
    // A new block summary starts at every block boundary of the chunk.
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
    m_chunkStart.clear();
    m_chunkStart.shrink_to_fit();
    m_chunkLastX.clear();
    m_chunkLastX.shrink_to_fit();
    m_size = 0;
}

WaveSeries::Location WaveSeries::Locate(size_t index) const
{
    // Chunk starts rise strictly, since each chunk holds at least its first point. The last start
    // not above the index is the chunk that holds it, and the series must not be empty.
    auto it = std::upper_bound(m_chunkStart.begin(), m_chunkStart.end(), index);
    const size_t chunk = static_cast<size_t>(it - m_chunkStart.begin()) - 1;
    return {chunk, index - m_chunkStart[chunk]};
}

size_t WaveSeries::IndexOf(Location loc) const
{
    // A location past the last chunk stands for the end, m_size.
    return loc.chunk < m_chunks.size() ? m_chunkStart[loc.chunk] + loc.offset : m_size;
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

// An empty series reports 0 for both its first and its last x.
int32_t WaveSeries::FirstX() const { return m_chunks.empty() ? 0 : m_chunks.front()->x0; }

int32_t WaveSeries::LastX() const { return m_chunkLastX.empty() ? 0 : m_chunkLastX.back(); }

WaveSeries::Location WaveSeries::LowerBoundFrom(Location from, double x) const
{
    size_t c = from.chunk;
    size_t offset = from.offset;
    // Columns move forward a little at a time: step over a few chunks, then search the rest.
    for (int steps = 0; c < m_chunks.size() && m_chunkLastX[c] < x; ++steps) {
        if (steps == 4) {
            c = static_cast<size_t>(
                std::lower_bound(m_chunkLastX.begin() + static_cast<std::ptrdiff_t>(c), m_chunkLastX.end(), x) -
                m_chunkLastX.begin());
            break;
        }
        ++c;
    }
    // On entering a later chunk, the search in it starts from its first point.
    if (c != from.chunk) {
        offset = 0;
    }
    if (c >= m_chunks.size()) {
        return {m_chunks.size(), 0};
    }
    return {c, m_chunks[c]->LowerBound(offset, x)};
}

size_t WaveSeries::LowerBound(double x) const
{
    // A NaN x matches nothing and gives the end index.
    if (std::isnan(x)) {
        return m_size;
    }
    if (m_chunks.empty()) {
        return 0;
    }
    return IndexOf(LowerBoundFrom({0, 0}, x));
}

size_t WaveSeries::UpperBound(double x) const
{
    if (std::isnan(x)) {
        return m_size;
    }
    // Integer x: the first x above x is the first x at or above floor(x) + 1.
    return LowerBound(std::floor(x) + 1);
}

// Walks chunks forward from loc until count points have been added.
ValueSpan WaveSeries::SpanFrom(Location loc, size_t count) const
{
    ValueSpan span;
    for (size_t c = loc.chunk; c < m_chunks.size() && count > 0; ++c) {
        const Chunk& chunk = *m_chunks[c];
        const size_t a = (c == loc.chunk) ? loc.offset : 0;
        const size_t b = std::min(chunk.Size(), a + count);
        chunk.AddSpan(span, a, b);
        count -= b - a;
    }
    return span;
}

ValueSpan WaveSeries::Span(size_t first, size_t last) const
{
    // The range is half open, [first, last); a last past the end is cut to m_size, and an empty
    // range gives an empty span.
    last = std::min(last, m_size);
    if (first >= last) {
        return {};
    }
    return SpanFrom(Locate(first), last - first);
}

// Both ends are included: UpperBound makes xmax inclusive.
ValueSpan WaveSeries::SpanInX(double xmin, double xmax) const { return Span(LowerBound(xmin), UpperBound(xmax)); }

void WaveSeries::Decimate(double xmin, double xmax, int columns, bool drawAll, std::vector<DecimatedPoint>& out) const
{
    out.clear();
    // The negated test also returns nothing when either bound is NaN.
    if (m_size == 0 || columns <= 0 || !(xmax > xmin)) {
        return;
    }
    const size_t inFirst = LowerBound(xmin);
    const size_t inLast = UpperBound(xmax);  // exclusive
    auto emit = [&](size_t i) { out.push_back({static_cast<double>(X(i)), Y(i)}); };

    // The point just before the range and the one just after it are added, so the line runs on to
    // the plot's edges.
    if (inFirst > 0) {
        emit(inFirst - 1);
    }
    const size_t inside = inLast - inFirst;
    // Example: 800 columns give room for 1600 points to be drawn as they are, or 12800 when every
    // point is to be drawn.
    const size_t budget = static_cast<size_t>(columns) * (drawAll ? 16 : 2);
    // Three modes: block summaries for very dense ranges, every point when few enough fit the
    // budget, and otherwise first, min, max and last of each column.
    if (inside / static_cast<size_t>(columns) >= kBlockModePoints) {
        DecimateBlocks(xmin, xmax, columns, inFirst, inLast, out);
    } else if (inside <= budget) {
        if (inside > 0) {
            Location loc = Locate(inFirst);
            for (size_t i = inFirst; i < inLast; ++i) {
                const Chunk& chunk = *m_chunks[loc.chunk];
                out.push_back({static_cast<double>(chunk.X(loc.offset)), chunk.y[loc.offset]});
                if (++loc.offset == chunk.Size()) {
                    ++loc.chunk;
                    loc.offset = 0;
                }
            }
        }
    } else {
        // Each column covers an equal share of [xmin, xmax]. The last column runs to inLast so
        // rounding cannot drop trailing points.
        const double width = (xmax - xmin) / columns;
        Location begin = Locate(inFirst);
        size_t beginIndex = inFirst;
        for (int col = 0; col < columns && beginIndex < inLast; ++col) {
            Location end{m_chunks.size(), 0};
            size_t endIndex = inLast;
            if (col < columns - 1) {
                end = LowerBoundFrom(begin, xmin + (col + 1) * width);
                endIndex = std::min(inLast, IndexOf(end));
            }
            // A column with no points adds nothing.
            if (endIndex <= beginIndex) {
                continue;
            }
            const size_t count = endIndex - beginIndex;
            const Chunk& first = *m_chunks[begin.chunk];
            // The column's last point is one before end in the same chunk when end lies inside a
            // chunk and was not cut to inLast; otherwise it is found again with Locate.
            const Location lastLoc = end.chunk < m_chunks.size() && end.offset > 0 && endIndex < inLast
                                         ? Location{end.chunk, end.offset - 1}
                                         : Locate(endIndex - 1);
            const Chunk& last = *m_chunks[lastLoc.chunk];
            out.push_back({static_cast<double>(first.X(begin.offset)), first.y[begin.offset]});
            // One point gives one output, two give first and last, and more give first, min, max
            // and last. Min and max sit at the middle x between the first and last points.
            if (count > 2) {
                const ValueSpan span = SpanFrom(begin, count);
                if (!span.empty) {
                    const double middle = (static_cast<double>(first.X(begin.offset)) + last.X(lastLoc.offset)) / 2;
                    out.push_back({middle, span.min});
                    out.push_back({middle, span.max});
                }
            }
            if (count > 1) {
                out.push_back({static_cast<double>(last.X(lastLoc.offset)), last.y[lastLoc.offset]});
            }
            beginIndex = endIndex;
            // The next column starts at end when end was not cut to inLast; past the last point it
            // becomes the end location.
            begin = endIndex < m_size ? (end.chunk < m_chunks.size() && endIndex < inLast ? end : Locate(endIndex))
                                      : Location{m_chunks.size(), 0};
            // An offset equal to a chunk's size names the same index as the next chunk's first
            // point; moving there keeps first.y[begin.offset] inside its chunk.
            if (begin.chunk < m_chunks.size() && begin.offset == m_chunks[begin.chunk]->Size()) {
                begin = {begin.chunk + 1, 0};
            }
        }
    }
    // The point right after the range, if there is one.
    if (inLast < m_size) {
        emit(inLast);
    }
}

void WaveSeries::ForEachPoint(const std::function<void(int32_t, float)>& visit) const
{
    // Visits points in storage order, which is ascending x.
    for (const auto& chunk : m_chunks) {
        for (size_t i = 0; i < chunk->Size(); ++i) {
            visit(chunk->X(i), chunk->y[i]);
        }
    }
}

void WaveSeries::DecimateBlocks(double xmin, double xmax, int columns, size_t inFirst, size_t inLast,
                                std::vector<DecimatedPoint>& out) const
{
    // Each block goes whole into the column of its first point. With a thousand points or more per
    // column a block is a small fraction of a pixel wide, so nothing visible moves, and only the block
    // summaries are read, not the points.
    const double width = (xmax - xmin) / columns;
    // column stays -1 until the first block, so the first flush emits nothing.
    int column = -1;
    double columnEnd = 0;
    BlockSpan current;
    bool maxFirst = false;
    auto flush = [&] {
        if (column >= 0 && current.min <= current.max) {
            const double middle = xmin + (column + 0.5) * width;
            // Alternating the order keeps the joins between columns short.
            out.push_back({middle, maxFirst ? current.max : current.min});
            out.push_back({middle, maxFirst ? current.min : current.max});
            maxFirst = !maxFirst;
        }
        current = BlockSpan{};
    };
    const Location first = Locate(inFirst);
    const Location last = Locate(inLast - 1);
    for (size_t c = first.chunk; c <= last.chunk; ++c) {
        const Chunk& chunk = *m_chunks[c];
        const size_t a = c == first.chunk ? first.offset : 0;
        const size_t b = c == last.chunk ? last.offset + 1 : chunk.Size();
        // Blocks that overlap [a, b) in this chunk. The first and last may be only partly inside
        // the range.
        for (size_t k = a / kBlockPoints; k * kBlockPoints < b; ++k) {
            const size_t blockBegin = std::max(a, k * kBlockPoints);
            const size_t blockEnd = std::min(b, (k + 1) * kBlockPoints);
            const BlockSpan& block = chunk.blocks[k];
            const int32_t blockX = chunk.X(blockBegin);
            // A block starts a new column only when its first x reaches the current column's end.
            // The last column's end is infinite, so everything after it goes there, and columns
            // between blocks are skipped.
            if (blockX >= columnEnd || column < 0) {
                flush();
                // The clamp keeps a block at or beyond xmax inside the last column.
                column = std::clamp(static_cast<int>((blockX - xmin) / width), 0, columns - 1);
                columnEnd =
                    column == columns - 1 ? std::numeric_limits<double>::infinity() : xmin + (column + 1) * width;
            }
            // Whole blocks use their summary; partly covered ones at the range edges scan only
            // their points inside it.
            if (blockBegin == k * kBlockPoints && blockEnd == (k + 1) * kBlockPoints) {
                current.min = std::min(current.min, block.min);
                current.max = std::max(current.max, block.max);
            } else {
                for (size_t i = blockBegin; i < blockEnd; ++i) {
                    current.Add(chunk.y[i]);
                }
            }
        }
    }
    flush();
}

size_t WaveSeries::MemoryBytes() const
{
    // Counts reserved capacity rather than used size, plus each chunk object, but no allocator
    // overhead.
    size_t bytes = sizeof(*this) + m_chunks.capacity() * sizeof(std::unique_ptr<Chunk>) +
                   m_chunkStart.capacity() * sizeof(size_t) + m_chunkLastX.capacity() * sizeof(int32_t);
    for (const auto& chunk : m_chunks) {
        bytes += sizeof(Chunk) + chunk->dx.capacity() * sizeof(uint16_t) + chunk->y.capacity() * sizeof(float) +
                 chunk->blocks.capacity() * sizeof(BlockSpan);
    }
    return bytes;
}

}  // namespace telsoren::views
