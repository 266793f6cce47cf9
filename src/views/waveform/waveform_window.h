#pragma once

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "link/link_sinks.h"
#include "link/telemetry_state.h"
#include "views/waveform/arrival_times.h"
#include "views/waveform/chart_file.h"
#include "views/waveform/chart_file_job.h"
#include "views/waveform/redraw_pacer.h"
#include "views/waveform/wave_markers.h"
#include "views/waveform/wave_series.h"
#include "views/waveform/wave_settings.h"
#include "views/waveform/wave_viewport.h"

class QCustomPlot;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QTableWidget;
class QTimer;
class QMouseEvent;

namespace telsoren::widgets {
class NumericEntry;
class NumericReadout;
}  // namespace telsoren::widgets

namespace telsoren::views {

class WavePlottable;
class WaveOverlay;
class WaveChart;
class TForm_waveset;
class ChartFileJob;

// The main window's two waveform switches, as far as this window needs them. Setting a switch is
// expected to run the main window's change handlers (and so flywaveshowChanging) only on a real change.
struct WaveSwitches {
    std::function<bool()> flyWaveOn;        ///< swc_flywaveshow
    std::function<bool()> userWaveOn;       ///< swc_waveshow
    std::function<void(bool)> setFlyWave;   ///< sets swc_flywaveshow
    std::function<void(bool)> setUserWave;  ///< sets swc_waveshow
};

// The waveform recorder: 20 channels over the shared sample index, shown a page at a time. Which page,
// the zoom and "全显" are the viewport's (WaveViewport); the window draws what it says.
// Names fixed by the system: TForm_wave, AppendWavePoint, FollowNewestPage, ClearWaveform, waveshowChanging,
// flywaveshowChanging, Pagenum_change, LoadWaveSettings, SaveWaveSettings, the ".tee" extension and the
// control names (iio_wave_pagenum, swc_waveshow, swc_flywaveshow, ...).
class TForm_wave : public QWidget, public link::WaveSink {
    Q_OBJECT
public:
    // log takes the recorder's own lines (settings not saved, recording stopped at the index's end).
    TForm_wave(link::LinkState& state, QString settingsFolder, link::LogSink* log = nullptr, QWidget* parent = nullptr);
    ~TForm_wave() override;

    void SetSwitches(WaveSwitches switches) { m_switches = std::move(switches); }

    // link::WaveSink: stores the point, never redraws. Channels outside 1..20, points whose x is below the
    // channel's last x and x values outside 0..kWaveLargestX are dropped. While a chart is being saved,
    // points wait aside and are stored when the save ends.
    void AppendWavePoint(int channel, int32_t x, float y) override;

    void FollowNewestPage();
    void ClearWaveform();
    void flywaveshowChanging();
    void waveshowChanging();
    void Pagenum_change();

    void LoadWaveSettings();
    void SaveWaveSettings();

    // Rectangle zoom in axis units (what a drag down and to the right does) and its undo.
    void ZoomTo(double xmin, double xmax, double ymin, double ymax);
    void UndoZoom();
    void ShowAllToggle();

    // Chart files are written and read on a worker thread, one at a time, with a progress bar in the
    // strip; the window stays usable meanwhile. A read replaces the chart only once the whole file has been
    // checked. Both return false when another chart job is still running, and otherwise end with
    // chartFinished; failures show one message box first unless quiet.
    bool SaveChart(const QString& fileName, bool quiet = false);
    bool ReadChart(const QString& fileName, bool quiet = false);
    bool ChartBusy() const { return m_job != nullptr; }
    static QString TeeFileName(const QString& chosen);
    static QString ProposedChartName(const QDateTime& now);

    // The skin's colours for the pointer readouts and the page-size field (the chart keeps its own).
    void ApplyColors(const QColor& background, const QColor& font);

    void EnterFullScreen();
    void LeaveFullScreen();
    bool IsFullScreenChart() const { return m_fullScreen != nullptr; }

    // Settings the dialog reads and writes; channels 1..20.
    QColor ChannelColour(int channel) const;
    void SetChannelColour(int channel, const QColor& colour);
    bool ChannelVisible(int channel) const;
    void SetChannelVisible(int channel, bool visible);
    QString ChannelTitle(int channel) const;
    bool ChannelMarks(int channel) const;
    void SetChannelMarks(int channel, bool on);
    QColor BackgroundColour() const { return m_background; }
    void SetBackgroundColour(const QColor& colour);
    int LineWidth() const { return m_lineWidth; }
    void SetLineWidth(int width);
    bool DrawAllPoints() const { return m_drawAllPoints; }
    void SetDrawAllPoints(bool on);
    bool LegendVisible() const;
    void SetLegendVisible(bool visible);
    float WaveZoom(int channel) const;
    void SetWaveZoom(int channel, double zoom);
    int WavePageSize() const { return m_view.PageSize(); }
    bool WaveShowAll() const { return m_view.ShowAll(); }
    bool IsZoomed() const { return m_view.Zoomed(); }
    // All of the above as one value (what WAVESET.INI and the settings dialog hold), and applying one.
    WaveSettings CurrentSettings() const;
    void ApplySettings(const WaveSettings& settings);
    // Writes a page size into iio_wave_pagenum (apply it with Pagenum_change).
    void SetPageField(int pageSize);

    // Events over the recording, for other windows as well (a step-response window splits at PID writes).
    const WaveMarkers& Markers() const { return m_markers; }
    // When each sample index arrived (microseconds of the arrival clock; ArrivalTimes::kNone when unknown).
    const ArrivalTimes& Arrivals() const { return m_arrivals; }
    int64_t ArrivalUs(int32_t x) const { return m_arrivals.TimeUs(x); }
    // A marker at the index the next frame takes: an event between frames goes with the frame after it.
    void AddMarker(WaveMarkerKind kind, const QString& text = QString());
    void AddMarkerAt(int32_t x, WaveMarkerKind kind, const QString& text);
    // What key M and "标记" do; the button asks for the text first.
    void AddUserMarker(const QString& text = QString());
    // Microseconds, any steady origin; by default the window's own clock. A replay gives the record's time.
    void SetArrivalClock(std::function<int64_t()> clock) { m_arrivalClock = std::move(clock); }
    // Bad sums counted so far; a burst of them (BadSumBurst) is marked as each receive pass ends.
    void SetBadSumCounter(std::function<uint64_t()> total) { m_badSumTotal = std::move(total); }

    // Two measuring cursors on sample indices (Ctrl+click A, Shift+click B); the table beside shows the
    // visible channels' values at both, B−A, Δx and Δt from the arrival times.
    enum class Cursor { A, B };
    void SetCursor(Cursor which, std::optional<int32_t> x);
    std::optional<int32_t> CursorX(Cursor which) const { return which == Cursor::A ? m_cursorA : m_cursorB; }
    void ClearCursors();
    QWidget* CursorWindow() const { return m_cursorWindow; }
    // Where a chart's markers and arrival times are kept beside it.
    static QString SidecarFileName(const QString& tee) { return ChartFileJob::SidecarPath(tee); }

    const WaveSeries& Series(int channel) const { return m_series[channel - 1]; }
    QCustomPlot* Plot() const;
    TForm_waveset* SettingsDialog() const { return m_settings; }
    // Opens the settings dialog modally (F9) or beside the window ("设置").
    void OpenSettings(bool modal);
    // Draws now (the window draws lazily otherwise, at most once per event-loop pass).
    void Redraw();
    size_t MemoryBytes() const;

signals:
    void chartFinished(bool ok);
    void markerAdded(int x, int kind, const QString& text);
    // The user placed a marker (a record under way keeps it).
    void userMarkerAdded(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildChart();
    void BuildStrip();
    void LayoutChildren();
    // As many legend columns as the chart's width holds, the entries wrapped onto as few rows as that allows.
    void FitLegend();
    // Copies the viewport's axes and scroll state to the chart and the scroll bar, and asks for a draw.
    void ShowViewport();
    void ShowScroll();
    void ShowAxes();
    void RequestRedraw();
    // A draw for new live data, paced to a smooth rate rather than one per tick.
    void RequestLiveRedraw();
    void SetTitles(bool flight);
    void ApplyLooks();
    void ChartPressed(QMouseEvent* event);
    void ChartReleased(QMouseEvent* event);
    void ChartMoved(QMouseEvent* event);
    void SelectionAccepted(const QRect& rect, QMouseEvent* event);
    void ReadoutsToZero();
    void SaveButton();
    void ReadButton();
    void StartJob(std::unique_ptr<ChartFileJob> job, bool quiet, const QString& path);
    void JobProgress(int permille);
    void SaveFinished(bool ok, const QString& error);
    void ReadFinished(bool ok, const QString& error, std::shared_ptr<ChartFileJob::Result> result);
    void EndJob(bool ok, const QString& error);
    void TakeChart(ChartDocument& chart);
    void NewFrame(int32_t x);
    void BuildCursorWindow();
    void ShowCursorTable();
    void MarkerButton();
    // Empties the series; an hour's recording is hundreds of thousands of blocks, freed on a pool thread.
    void DropSeries();
    void Log(const QString& line);

    struct HeldPoint {
        int channel;
        int32_t x;
        float y;
    };

    link::LinkState& m_state;
    QString m_settingsFolder;
    link::LogSink* m_log = nullptr;
    WaveSwitches m_switches;
    bool m_stopLogged = false;

    std::array<WaveSeries, kWaveChannels> m_series;
    WaveMarkers m_markers;
    ArrivalTimes m_arrivals;
    int32_t m_frameEnd = 0;  ///< one past the newest index seen
    std::function<int64_t()> m_arrivalClock;
    std::function<uint64_t()> m_badSumTotal;
    BadSumBurst m_badSums;
    std::optional<bool> m_armedSeen;
    std::optional<int32_t> m_cursorA;
    std::optional<int32_t> m_cursorB;
    WaveOverlay* m_overlay = nullptr;
    QWidget* m_cursorWindow = nullptr;
    QTableWidget* m_cursorTable = nullptr;
    WaveViewport m_view{m_series};
    std::array<WavePlottable*, kWaveChannels> m_plottables{};
    // Points stored since FollowNewestPage last looked.
    bool m_newPoints = false;
    RedrawPacer m_pacer;
    QElapsedTimer m_clock;
    QTimer* m_liveDraw = nullptr;
    double m_drawnLeft = 0;  // left end of the horizontal axis at the last draw

    WaveChart* m_plot = nullptr;
    widgets::NumericReadout* m_readoutY = nullptr;
    widgets::NumericReadout* m_readoutX = nullptr;
    QScrollBar* m_scroll = nullptr;
    widgets::NumericEntry* m_pageField = nullptr;
    std::array<QPushButton*, 6> m_buttons{};
    QProgressBar* m_progress = nullptr;

    std::unique_ptr<ChartFileJob> m_job;
    bool m_jobQuiet = false;
    QString m_jobPath;
    // While a save reads the series they stay as they are: new points and a clear wait here.
    bool m_seriesHeld = false;
    std::vector<HeldPoint> m_held;
    struct HeldArrival {
        int32_t x;
        int64_t timeUs;
    };
    std::vector<HeldArrival> m_heldArrivals;
    bool m_clearAfterSave = false;
    TForm_waveset* m_settings = nullptr;
    QPointer<QWidget> m_fullScreen;

    QColor m_background;
    int m_lineWidth = 1;
    bool m_drawAllPoints = false;
    QPoint m_pressPos;
    bool m_pressed = false;
};

}  // namespace telsoren::views
