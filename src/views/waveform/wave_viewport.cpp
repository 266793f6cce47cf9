#include "views/waveform/wave_viewport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace telsoren::views {

namespace {

constexpr int kYMarginPixels = 10;
// While the view follows new data, a fitted vertical range that would shrink to no less than this share
// of the one shown leaves it standing (see Fit).
constexpr double kYKeepShare = 0.8;

// Nearest integer, halves to the even neighbour, held inside the int range.
int RoundEven(double v)
{
    if (!std::isfinite(v)) {
        return 0;
    }
    const double r = std::nearbyint(v);
    return static_cast<int>(std::clamp(r, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

bool ValidChannel(int channel) { return channel >= 1 && channel <= link::kWaveChannels; }

}  // namespace

int SanePageSize(int pageSize) { return std::clamp(pageSize, 1, kMaxWavePageSize); }

WaveViewport::WaveViewport(const Channels& series) : m_series(series) {}

void WaveViewport::SetChannelVisible(int channel, bool visible)
{
    if (ValidChannel(channel) && m_visible[static_cast<size_t>(channel - 1)] != visible) {
        m_visible[static_cast<size_t>(channel - 1)] = visible;
        m_yExact = true;
    }
}

bool WaveViewport::ChannelVisible(int channel) const
{
    return ValidChannel(channel) && m_visible[static_cast<size_t>(channel - 1)];
}

int WaveViewport::LargestX() const
{
    int largest = 0;
    for (const WaveSeries& s : m_series) {
        if (!s.Empty()) {
            largest = std::max(largest, s.LastX());
        }
    }
    return largest;
}

void WaveViewport::ShowScrollPage()
{
    const double p = m_scrollPosition;
    m_x = {p, p + m_pageSize};
    m_xAuto = false;
}

void WaveViewport::MoveScroll(int position)
{
    if (position != m_scrollPosition) {
        m_scrollPosition = position;
        ShowScrollPage();
    }
}

void WaveViewport::SetScroll(int maximum, int position)
{
    m_scrollMaximum = std::max(0, maximum);
    MoveScroll(std::clamp(position, 0, m_scrollMaximum));
}

void WaveViewport::ScrollTo(int position)
{
    m_scrollPosition = std::clamp(position, 0, m_scrollMaximum);
    m_yExact = true;
    ShowScrollPage();
}

bool WaveViewport::FollowNewest(int64_t index)
{
    const int64_t end = int64_t{m_scrollMaximum} + m_pageSize;
    if (end < index) {
        m_scrollMaximum = static_cast<int>(index - m_pageSize);
        MoveScroll(m_scrollMaximum);
        return true;
    }
    // Equal: nothing arrived since the last call, so the view is as it was drawn.
    return index < end;
}

bool WaveViewport::SetPageSize(int requested, int index)
{
    if (requested < 1) {
        return false;
    }
    m_pageSize = SanePageSize(requested);
    m_yExact = true;
    if (m_pageSize < index) {
        m_x = {double(index - m_pageSize), double(index)};
        m_xAuto = false;
        SetScroll(index - m_pageSize, index - m_pageSize);
    } else {
        m_x = {0, double(m_pageSize)};
        m_xAuto = false;
        SetScroll(0, 0);
    }
    return true;
}

bool WaveViewport::ZoomTo(double xmin, double xmax, double ymin, double ymax)
{
    if (!(xmax > xmin) || !(ymax > ymin)) {
        return false;
    }
    if (!m_zoomed) {
        m_savedX = m_x;
        m_savedY = m_y;
        m_zoomed = true;
    }
    m_x = {xmin, xmax};
    m_y = {ymin, ymax};
    m_xAuto = false;
    m_yAuto = false;
    m_yExact = true;

    // A page narrower than one sample would make the view empty; one sample is the least.
    m_pageSize = SanePageSize(RoundEven(xmax - xmin));
    const int largest = LargestX();
    if (largest <= m_pageSize) {
        SetScroll(0, 0);
    } else {
        SetScroll(largest - m_pageSize, RoundEven(xmin));
    }
    return true;
}

void WaveViewport::UndoZoom()
{
    if (m_zoomed) {
        m_x = m_savedX;
        m_y = m_savedY;
        m_zoomed = false;
    }
    m_yAuto = true;
    m_yExact = true;
    AfterUndo();
}

void WaveViewport::AfterUndo()
{
    const int largest = LargestX();
    if (m_showAll) {
        m_showAll = false;
        m_xAuto = false;
        const int maximum = std::max(largest - m_pageSize, 0);
        SetScroll(maximum, std::clamp(largest - m_pageSize, 0, maximum));
    } else {
        m_xAuto = false;
        m_pageSize = SanePageSize(RoundEven(m_x.upper - m_x.lower));
        SetScroll(std::max(largest - m_pageSize, 0), RoundEven(m_x.lower));
    }
    // Shown even when the position did not move, so the view always matches the scroll bar (after a
    // clear the restored view would otherwise show an empty stretch of old indexes).
    ShowScrollPage();
}

void WaveViewport::ToggleShowAll(int plotHeight)
{
    m_yExact = true;
    if (!m_showAll) {
        m_showAll = true;
        m_xAuto = true;
        m_yAuto = true;
        Fit(plotHeight);
        return;
    }
    m_showAll = false;
    Fit(plotHeight);
    m_xAuto = false;
    const double right = m_x.upper;
    const int maximum = right > m_pageSize ? std::max(0, RoundEven(right - m_pageSize)) : 0;
    SetScroll(maximum, maximum);
    ShowScrollPage();
}

void WaveViewport::Clear()
{
    SetScroll(0, 0);
    UndoZoom();
}

void WaveViewport::ShowReadChart()
{
    m_zoomed = false;
    m_showAll = false;
    m_xAuto = false;
    m_yAuto = true;
    m_yExact = true;
    const int largest = LargestX();
    const int maximum = largest <= m_pageSize ? 0 : largest - m_pageSize;
    SetScroll(maximum, maximum);
    ShowScrollPage();
}

void WaveViewport::Fit(int plotHeight)
{
    if (m_xAuto) {
        bool any = false;
        AxisRange keys;
        for (size_t k = 0; k < m_series.size(); ++k) {
            const WaveSeries& s = m_series[k];
            if (!m_visible[k] || s.Empty()) {
                continue;
            }
            const AxisRange r{double(s.FirstX()), double(s.LastX())};
            keys = any ? AxisRange{std::min(keys.lower, r.lower), std::max(keys.upper, r.upper)} : r;
            any = true;
        }
        if (any) {
            if (keys.upper <= keys.lower) {
                keys = {keys.lower - 0.5, keys.upper + 0.5};
            }
            m_x = keys;
        }
    }
    if (m_yAuto) {
        ValueSpan span;
        for (size_t k = 0; k < m_series.size(); ++k) {
            if (m_visible[k]) {
                span.Add(m_series[k].SpanInX(m_x.lower, m_x.upper));
            }
        }
        if (!span.empty) {
            double lower = span.min;
            double upper = span.max;
            if (upper <= lower) {
                lower -= 1;
                upper += 1;
            }
            const int height = std::max(plotHeight, 2 * kYMarginPixels + 1);
            const double perPixel = (upper - lower) / (height - 2 * kYMarginPixels);
            const AxisRange fitted{lower - kYMarginPixels * perPixel, upper + kYMarginPixels * perPixel};
            // Following live data, the exact fit changes on most frames as peaks come into view and leave
            // it, which redraws and lays out the axis each time. The range shown stands while the data
            // stays inside it (margins may be used up) and would not shrink by more than a fifth.
            const bool stands = !m_yExact && plotHeight == m_fitHeight && span.min >= m_y.lower &&
                                span.max <= m_y.upper &&
                                fitted.upper - fitted.lower >= kYKeepShare * (m_y.upper - m_y.lower);
            if (!stands) {
                m_y = fitted;
            }
        }
    }
    m_yExact = false;
    m_fitHeight = plotHeight;
}

}  // namespace telsoren::views
