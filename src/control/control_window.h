#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QPoint>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "control/control_mapping.h"
#include "control/control_preset.h"
#include "link/downlink_frames.h"
#include "link/link_sinks.h"
#include "link/telemetry_state.h"
#include "platform/settings_folder.h"
#include "platform/thread_timers.h"

class QCheckBox;

namespace telsoren::widgets {
class LedBar;
class NumericReadout;
class NumericEntry;
class RoundLed;
class RadioGroup;
}  // namespace telsoren::widgets

namespace telsoren::control {

class InputDevices;
using widgets::RadioGroup;

struct ControlWindowDeps {
    link::FrameWriter& port;
    link::LinkCounters& counters;
    link::LogSink& log;
    InputDevices& devices;
    QString settingsFolder;
    std::function<bool()> keyControlOn;         ///< the main window's swc_keycontrol
    std::function<void()> switchKeyControlOff;  ///< turns it off (which calls SetRcOutput(false))
};

// The flight-control window: turns keys and mouse, a flight stick or a gamepad into ten channel values,
// shows them, and sends them as RC frames while the main window's key-control switch is on.
// Names fixed by the system: TForm_control and every control's object name, the captions, LoadControlPreset,
// SaveControlPreset, SelectControlMode, SelectControlPeriod, SelectHidDevice, EnumerateHidDevices,
// ControlTick, SendRcFrame, SetRcOutput.
class TForm_control : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRcOutputChannel = 0;     ///< timer 1 of iThreadTimers1
    static constexpr int kControlTickChannel = 1;  ///< timer 2
    static constexpr int kDefaultPeriodItem = 1;   ///< "20毫秒"

    explicit TForm_control(ControlWindowDeps deps);
    ~TForm_control() override;

    void SelectControlMode();
    void SelectControlPeriod();
    void EnumerateHidDevices();
    void SelectHidDevice();
    void ControlTick();
    void SendRcFrame();
    // Starts or stops the RC frames; the main window calls it before its switch flips.
    void SetRcOutput(bool on);
    bool RcOutputRunning() const;
    // The input devices are polled only while the window is shown or RC output runs.
    bool DevicesPolled() const;
    // Ticks of the RC output timer so far, also those that found the port closed.
    int RcTicks() const { return m_rcTicks; }
    void LoadControlPreset();
    void SaveControlPreset();

    // The ten displays in frame order, as sent.
    ChannelValues ShownValues() const;
    const ControlMapping& Mapping() const { return m_mapping; }
    platform::ThreadTimers& Timers() { return m_timers; }

    // Seams for tests: where the mouse pointer is, and the screen it moves over.
    void SetCursorSource(std::function<QPoint()> source) { m_cursor = std::move(source); }
    void SetScreenSize(QSize size);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    QWidget* BuildTopRow();
    QWidget* BuildChannelGroup();
    QWidget* BuildButtonFunctionGroup();
    QWidget* BuildButtonStateGroup();
    void Connect();
    void ProcessReport(const std::vector<AxisInput>& axes, const std::vector<int>& pressed);
    void OnSelectedDeviceLost(const QString& listText);
    void UpdatePolling();
    void SyncSettings();
    void ShowValues(const ChannelValues& values);
    ControlPreset PresetFromControls() const;
    void ApplyPreset(const ControlPreset& preset);

    ControlWindowDeps m_deps;
    platform::SettingsFolder m_settings;
    ControlMapping m_mapping;
    platform::ThreadTimers m_timers;
    std::function<QPoint()> m_cursor;
    int m_rcTicks = 0;

    QComboBox* m_mode = nullptr;
    QComboBox* m_period = nullptr;
    QListWidget* m_deviceList = nullptr;
    RadioGroup* m_setNo = nullptr;
    QPushButton* m_readButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    std::array<widgets::LedBar*, kChannelCount> m_bars{};
    std::array<widgets::NumericReadout*, kChannelCount> m_readouts{};
    std::array<widgets::NumericEntry*, kChannelCount> m_sensitivity{};
    std::array<QCheckBox*, kChannelCount> m_reverse{};
    std::array<QComboBox*, kButtonFunctionCount> m_functionButtons{};
    std::array<widgets::NumericEntry*, kButtonFunctionCount> m_functionValues{};  ///< null where none
    std::array<widgets::RoundLed*, kMappableButtons> m_leds{};
};

}  // namespace telsoren::control
