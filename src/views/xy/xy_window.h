#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "link/telemetry_state.h"
#include "views/xy/xy_trail.h"

class QComboBox;
class QCPCurve;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace telsoren::views {

class XyChart;

// The X-Y plot: one telemetry value against another, the current pair as a point and a trail through the
// recent pairs. The trail holds a pair for every tick of the rate (up to 500 a second), but no timer ticks
// that often: the values only change in a receive pass, so each pass (and each repaint) appends at once
// the pairs the rate took since the last look, with the values that held meanwhile. The chart is
// repainted in a pass's own wake-up, at most every kPaintIntervalMs (every other pass of 20 ms), and not
// at all while the trail stays as it is; a timer repaints a trail that changes with no pass to do it.
// Names fixed by the system: the object names, captions, XyPlotTick, XyPointLimit.
class TForm_wave2 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 852;
    static constexpr int kClientHeight = 443;
    static constexpr int kSettingsHeight = 59;
    static constexpr int kMaxRate = 500;
    static constexpr int kMaxPoints = 1000;
    // The least time between repaints: at most 30 a second, 25 with passes every 20 ms.
    static constexpr int kPaintIntervalMs = 33;
    // A trail left behind repaints this long after the last repaint unless a pass does it first; longer
    // than two passes, so that while passes come the timer never wakes the thread.
    static constexpr int kPaintLateMs = 50;

    explicit TForm_wave2(const link::TelemetryState& telemetry, QWidget* parent = nullptr);
    ~TForm_wave2() override;

    // One sample of the two chosen values; the chart follows at its next repaint.
    void XyPlotTick();
    // A receive pass has ended: the pairs due until now take the values from before it, later ones the
    // values it left.
    void ReceivePassed();
    // Pause or resume (F1, btn_begin).
    void TogglePause();

    const XyTrail& Trail() const { return m_trail; }
    int XyPointLimit() const { return m_trail.Limit(); }
    int PlotIntervalMs() const { return m_intervalMs; }
    bool PlotRunning() const { return m_clock.Running(); }
    // Pairs taken and repaints of the chart so far.
    long long Samples() const { return m_samples; }
    int Repaints() const { return m_repaints; }
    // Brings the trail and the chart up to date at once (a pass or the repaint timer does this at most
    // every kPaintIntervalMs, and only while the trail changes).
    void Repaint();
    bool RepaintPending() const { return m_paintTimer.isActive(); }
    // Milliseconds on a steady scale; tests give their own clock.
    void SetClock(std::function<int64_t()> clock) { m_now = std::move(clock); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildChart();
    void BuildSettings();
    void ApplyRate();
    void ApplyPointLimit();
    void ChooserChanged(bool xAxis, const QString& text);
    void SetRunning(bool running);
    // Appends the pairs due by now with the held values; true when the trail changed.
    bool CatchUp();
    void HoldCurrentValues();
    // The chart is behind the trail, or the trail will go on changing.
    bool PaintWanted() const;
    // Starts the repaint timer when a repaint is wanted.
    void TrailChanged();
    void Draw();
    std::optional<XyPair> CurrentValues() const;

    const link::TelemetryState& m_telemetry;
    QElapsedTimer m_elapsed;
    std::function<int64_t()> m_now;
    QTimer m_paintTimer;
    XySampleClock m_clock;
    int m_intervalMs = 1;
    std::optional<XyPair> m_held;  ///< the values since the last pass; none when a chooser names nothing
    XyTrail m_trail;
    int m_xChoice = 0;
    int m_yChoice = 0;
    long long m_samples = 0;
    int m_repaints = 0;
    std::optional<int64_t> m_paintedMs;  ///< when the chart was last repainted
    bool m_dirty = false;                ///< the chart shows less than the trail holds

    XyChart* m_plot = nullptr;
    QCPCurve* m_point = nullptr;
    QCPCurve* m_line = nullptr;
    QGroupBox* m_settings = nullptr;
    QComboBox* m_xBox = nullptr;
    QComboBox* m_yBox = nullptr;
    QLineEdit* m_rate = nullptr;
    QLineEdit* m_points = nullptr;
    QPushButton* m_begin = nullptr;
};

}  // namespace telsoren::views
