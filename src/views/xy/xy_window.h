#pragma once

#include <QTimer>
#include <QWidget>

#include "link/telemetry_state.h"
#include "platform/thread_timers.h"
#include "views/xy/xy_trail.h"

class QComboBox;
class QCPCurve;
class QCustomPlot;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace telsoren::views {

// The X-Y plot: one telemetry value against another, the current pair as a point and a trail through the
// recent pairs. Sampling and painting are separate: a pair is taken at every tick of the rate (up to
// 500 a second), the chart is repainted about 30 times a second, which the eye takes as smooth motion.
// Names fixed by the system: the object names, captions, XyPlotTick, XyPointLimit.
class TForm_wave2 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 852;
    static constexpr int kClientHeight = 443;
    static constexpr int kSettingsHeight = 59;
    static constexpr int kMaxRate = 500;
    static constexpr int kMaxPoints = 1000;
    static constexpr int kPlotChannel = 0;
    // A repaint costs about half a millisecond; one every other frame of a 60 Hz screen keeps the
    // user-interface thread's share of a shown plot under 5 %.
    static constexpr int kPaintIntervalMs = 33;

    explicit TForm_wave2(const link::TelemetryState& telemetry, QWidget* parent = nullptr);
    ~TForm_wave2() override;

    // One sample of the two chosen values; the chart follows at its next repaint.
    void XyPlotTick();
    // Pause or resume (F1, btn_begin).
    void TogglePause();

    const XyTrail& Trail() const { return m_trail; }
    int XyPointLimit() const { return m_trail.Limit(); }
    int PlotIntervalMs() const { return m_timers.Interval(kPlotChannel); }
    bool PlotRunning() const { return m_timers.IsEnabled(kPlotChannel); }
    // Pairs taken and repaints of the chart so far.
    long long Samples() const { return m_samples; }
    int Repaints() const { return m_repaints; }
    // Brings the chart up to date at once (the repaint timer does this at most every kPaintIntervalMs).
    void Repaint();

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

    const link::TelemetryState& m_telemetry;
    platform::ThreadTimers m_timers;
    QTimer m_paintTimer;
    XyTrail m_trail;
    int m_xChoice = 0;
    int m_yChoice = 0;
    long long m_samples = 0;
    int m_repaints = 0;

    QCustomPlot* m_plot = nullptr;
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
