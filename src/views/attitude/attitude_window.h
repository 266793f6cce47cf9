#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "link/telemetry_state.h"
#include "views/attitude/motor_layout.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace telsoren::widgets {
class AttitudeIndicator;
class LedBar;
class LinearGauge;
class NumericEntry;
class NumericReadout;
class SlidingScale;
}  // namespace telsoren::widgets

namespace telsoren::views {

class SceneView;

// The attitude window: a read-only dashboard of the telemetry record, refreshed every 80 ms while shown
// (a QTimer on the user-interface thread, the same thread that decodes, so no lock is needed). A plain
// QTimer rather than a ThreadTimers channel: each refresh redraws the whole record, so a late or merged
// tick loses nothing, where the other timed windows do one unit of work per tick. Waiting for the tick
// would put up to 80 ms between a new attitude and the horizon, so the horizon also follows right after a
// receive pass that moved it. The only fields it writes
// are the battery gauge bounds, after which it asks its owner to save the main settings.
// Names fixed by the system: TForm_state, the captions and the control names.
class TForm_state : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 866;
    static constexpr int kFullHeight = 607;
    static constexpr int kShortHeight = 350;
    static constexpr int kRefreshMs = 80;
    // The least time between two horizon refreshes after receive passes: a little under one 20 ms pass,
    // so each pass makes it despite the passes' jitter, but a burst of late passes repaints it once.
    static constexpr int kHorizonGapMs = 15;

    // `saveMainSettings` stores VOTAGE1_MIN and VOTAGE1_MAX with the rest of the main settings.
    TForm_state(link::TelemetryState& telemetry, std::function<void()> saveMainSettings, QWidget* parent = nullptr);
    ~TForm_state() override;

    // One pass of the 80 ms tick: every display takes its value from the record.
    void Refresh();
    // A receive pass has ended: a new attitude reaches the horizon's disc and course tape now, unless it was
    // refreshed less than kHorizonGapMs ago (then the next pass or tick brings it) or moves nothing there by
    // a whole pixel (then the tick brings it). The rest, the horizon's
    // numbers and the 3-D model included, waits for the tick: the disc is what a pilot reads at a glance,
    // and the rest costs more to draw than it shows at this rate.
    void ReceivePassed();
    // Horizon refreshes so far, by the tick or after a pass.
    int HorizonRefreshes() const { return m_horizonRefreshes; }
    // Milliseconds on a steady scale; tests give their own clock.
    void SetClock(std::function<int64_t()> clock) { m_now = std::move(clock); }

    int FlyModel() const { return m_flyModel; }
    FrameLayout Layout() const { return m_layout; }
    // Background and text colour of the readouts, the gauge, the tapes and the horizon's group.
    void ApplyColors(const QColor& background, const QColor& font);
    // The horizon's sky while the motors are armed: the system's highlight colour.
    static QColor ArmedSkyColor();
    static QColor DisarmedSkyColor() { return {180, 128, 255}; }
    bool RefreshRunning() const { return m_refreshTimer.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildTopRow();
    void BuildRcGroup();
    void BuildBatteryGroup();
    void BuildMotorGroup();
    void BuildSensorGroup();
    void ApplyMotorLayout();
    void LayoutBoxClicked(QCheckBox* clicked, bool checked);
    void MinimumEdited();
    void MaximumEdited();
    void ToggleDataArea();
    void RefreshHorizon();
    void RefreshInstruments();

    link::TelemetryState& m_telemetry;
    std::function<void()> m_saveMainSettings;
    QTimer m_refreshTimer;
    QElapsedTimer m_elapsed;
    std::function<int64_t()> m_now;
    std::optional<int64_t> m_horizonAt;  ///< when the horizon last took the record
    int m_horizonRefreshes = 0;
    bool m_shownArmed = false;
    int m_flyModel = 4;
    FrameLayout m_layout = FrameLayout::X;

    SceneView* m_scene = nullptr;
    widgets::AttitudeIndicator* m_horizon = nullptr;
    widgets::SlidingScale* m_tapePrs = nullptr;
    widgets::SlidingScale* m_tapeCsb = nullptr;
    std::array<widgets::LedBar*, 10> m_rcBars{};
    std::array<widgets::NumericReadout*, 10> m_rcNumbers{};
    std::array<widgets::LedBar*, kMotorBars> m_motorBars{};
    std::array<QLabel*, kMotorBars> m_motorLabels{};
    std::array<QRadioButton*, 3> m_flyModelButtons{};
    QCheckBox* m_boxX = nullptr;
    QCheckBox* m_boxPlus = nullptr;
    widgets::NumericReadout* m_voltage = nullptr;
    widgets::NumericReadout* m_voltageShow = nullptr;
    widgets::LinearGauge* m_gauge = nullptr;
    widgets::NumericEntry* m_voltageMin = nullptr;
    widgets::NumericEntry* m_voltageMax = nullptr;
    std::array<widgets::NumericReadout*, 9> m_sensors{};
    widgets::NumericReadout* m_altPrs = nullptr;
    widgets::NumericReadout* m_altCsb = nullptr;
    widgets::NumericReadout* m_gpsLng = nullptr;
    widgets::NumericReadout* m_gpsLat = nullptr;
    widgets::NumericReadout* m_gpsSpeed = nullptr;
    widgets::NumericReadout* m_gpsHac = nullptr;
    widgets::NumericReadout* m_gpsVac = nullptr;
    widgets::NumericReadout* m_gpsSatellites = nullptr;
    widgets::NumericReadout* m_gpsAlt = nullptr;
    widgets::NumericReadout* m_current = nullptr;
    QLineEdit* m_gpsState = nullptr;
};

}  // namespace telsoren::views
