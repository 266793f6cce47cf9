#pragma once

#include <array>
#include <cstdint>

#include "link/telemetry_state.h"
#include "views/waveform/wave_series.h"

// Which stretch of the recording the waveform window shows, without the window: the page size, the
// scroll bar, the rectangle zoom and its undo, "全显", and the axes fitted to the data before each draw.
namespace telsoren::views {

inline constexpr int kDefaultWavePageSize = 1500;
inline constexpr int kMaxWavePageSize = 999999;

// Page sizes are 1 to 999999 samples.
int SanePageSize(int pageSize);

struct AxisRange {
    double lower = 0;
    double upper = 0;
    bool operator==(const AxisRange&) const = default;
};

// The window copies X(), Y() and the scroll state to its chart and scroll bar after each call. The scroll
// bar's rule is kept here: whenever its position changes (including a change forced by a smaller maximum)
// the page starting there is shown, as a slider's value-changed signal would do it.
class WaveViewport {
public:
    using Channels = std::array<WaveSeries, link::kWaveChannels>;

    // The series stay the caller's; the viewport only reads them.
    explicit WaveViewport(const Channels& series);

    int PageSize() const { return m_pageSize; }
    bool ShowAll() const { return m_showAll; }
    bool Zoomed() const { return m_zoomed; }
    AxisRange X() const { return m_x; }
    AxisRange Y() const { return m_y; }
    int ScrollMaximum() const { return m_scrollMaximum; }
    int ScrollPosition() const { return m_scrollPosition; }

    // Hidden channels (1..20) take no part in fitting the axes. All start hidden.
    void SetChannelVisible(int channel, bool visible);
    bool ChannelVisible(int channel) const;

    // The scroll bar was moved to position: the page starting there, the horizontal axis no longer fitted.
    void ScrollTo(int position);
    // After new points up to the running index: once the index passes the end of the scroll range the
    // newest page is shown. True when the view may have changed and wants a draw.
    bool FollowNewest(int64_t index);
    // A page size typed in at the running index: the newest page of that size. False (nothing changed)
    // for a size below 1.
    bool SetPageSize(int requested, int index);
    // Rectangle zoom in axis units; the first zoom remembers the view for the undo. An empty or inverted
    // rectangle changes nothing (false).
    bool ZoomTo(double xmin, double xmax, double ymin, double ymax);
    // Back to the view of before the first zoom (or the current one) as a page, and out of "全显".
    void UndoZoom();
    // "全显" on (both axes fit all visible data) or off (the newest page). plotHeight in pixels.
    void ToggleShowAll(int plotHeight);
    // The recording was cleared: scroll range and position 0, the first page, no zoom.
    void Clear();
    // A chart was read in place of the recording: no zoom, no "全显", the newest page.
    void ShowReadChart();
    // Before each draw: fits the axes that follow the data. The vertical axis keeps 10 pixels of margin
    // on a plot plotHeight pixels high. While the view only follows new data, a vertical range already
    // shown stands as long as the data stays inside it and the fit would keep at least four fifths of it;
    // any other change of view, of visible channels or of the height fits it exactly again.
    void Fit(int plotHeight);

    // Largest x recorded on any channel, 0 when none.
    int LargestX() const;

private:
    void SetScroll(int maximum, int position);
    void MoveScroll(int position);
    void ShowScrollPage();
    void AfterUndo();

    const Channels& m_series;
    std::array<bool, link::kWaveChannels> m_visible{};
    int m_pageSize = kDefaultWavePageSize;
    int m_scrollMaximum = 0;
    int m_scrollPosition = 0;
    // The first page; the vertical axis where the chart's own starts.
    AxisRange m_x{0, kDefaultWavePageSize};
    AxisRange m_y{0, 5};
    bool m_showAll = false;
    bool m_xAuto = false;  // horizontal axis fits all visible data ("全显")
    bool m_yAuto = true;   // vertical axis fits the visible data in view (off while zoomed)
    bool m_zoomed = false;
    bool m_yExact = true;  // the next fit takes the exact range, not the one shown
    int m_fitHeight = 0;
    AxisRange m_savedX;
    AxisRange m_savedY;
};

}  // namespace telsoren::views
