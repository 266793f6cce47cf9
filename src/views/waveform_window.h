#pragma once

#include <QColor>
#include <QDateTime>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "link/link_sinks.h"
#include "link/telemetry_state.h"
#include "views/chart_file.h"
#include "views/wave_series.h"
#include "views/wave_settings.h"

class QCustomPlot;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QMouseEvent;

namespace telsoren::views {

class WavePlottable;
class TForm_waveset;

// The main window's two waveform switches, as far as this window needs them. Setting a switch is
// expected to run the main window's change handlers (and so flywaveshowChanging) only on a real change.
struct WaveSwitches {
    std::function<bool()> flyWaveOn;        ///< swc_flywaveshow
    std::function<bool()> userWaveOn;       ///< swc_waveshow
    std::function<void(bool)> setFlyWave;   ///< sets swc_flywaveshow
    std::function<void(bool)> setUserWave;  ///< sets swc_waveshow
};

// The waveform recorder: 20 channels over the shared sample index, shown a page at a time.
class TForm_wave : public QWidget, public link::WaveSink {
    Q_OBJECT
public:
    TForm_wave(link::LinkState& state, QString settingsFolder, QWidget* parent = nullptr);
    ~TForm_wave() override;

    void SetSwitches(WaveSwitches switches) { m_switches = std::move(switches); }

    // link::WaveSink: stores the point, never redraws. Channels outside 1..20 and points whose x is
    // below the channel's last x are dropped.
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

    // Chart files. Both report failures with one message box unless quiet; false when nothing changed.
    bool SaveChart(const QString& fileName, bool quiet = false);
    bool ReadChart(const QString& fileName, bool quiet = false);
    static QString TeeFileName(const QString& chosen);
    static QString ProposedChartName(const QDateTime& now);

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
    int WavePageSize() const { return m_pageSize; }
    bool WaveShowAll() const { return m_showAll; }
    bool IsZoomed() const { return m_zoomed; }
    // Writes a page size into iio_wave_pagenum (apply it with Pagenum_change).
    void SetPageField(int pageSize);

    const WaveSeries& Series(int channel) const { return m_series[channel - 1]; }
    QCustomPlot* Plot() const { return m_plot; }
    TForm_waveset* SettingsDialog() const { return m_settings; }
    // Opens the settings dialog modally (F9) or beside the window ("设置").
    void OpenSettings(bool modal);
    // Draws now (the window draws lazily otherwise, at most once per event-loop pass).
    void Redraw();
    size_t MemoryBytes() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildChart();
    void BuildStrip();
    void LayoutChildren();
    void ApplyScrollPosition();
    void SetScroll(int maximum, int position);
    void RequestRedraw();
    void FitAxes();
    void AfterUndo();
    int LargestX() const;
    void SetTitles(bool flight);
    void ApplyLooks();
    void ChartPressed(QMouseEvent* event);
    void ChartReleased(QMouseEvent* event);
    void ChartMoved(QMouseEvent* event);
    void SelectionAccepted(const QRect& rect, QMouseEvent* event);
    void ReadoutsToZero();
    void SaveButton();
    void ReadButton();

    link::LinkState& m_state;
    QString m_settingsFolder;
    WaveSwitches m_switches;

    std::array<WaveSeries, kWaveChannelCount> m_series;
    std::array<WavePlottable*, kWaveChannelCount> m_plottables{};

    QCustomPlot* m_plot = nullptr;
    QLineEdit* m_readoutY = nullptr;
    QLineEdit* m_readoutX = nullptr;
    QScrollBar* m_scroll = nullptr;
    QLineEdit* m_pageField = nullptr;
    std::array<QPushButton*, 5> m_buttons{};
    TForm_waveset* m_settings = nullptr;
    QPointer<QWidget> m_fullScreen;

    int m_pageSize = kDefaultWavePageSize;
    bool m_showAll = false;
    bool m_xAuto = false;  // horizontal axis fits all data ("全显")
    bool m_yAuto = true;   // vertical axis fits the visible data (off while zoomed)
    bool m_zoomed = false;
    double m_savedXMin = 0, m_savedXMax = 0, m_savedYMin = 0, m_savedYMax = 0;
    QColor m_background;
    int m_lineWidth = 1;
    bool m_drawAllPoints = false;
    QPoint m_pressPos;
    bool m_pressed = false;
};

}  // namespace telsoren::views
