#include "app/tool_windows.h"

#include <QVBoxLayout>

#include "app/help_window.h"
#include "app/mainset_window.h"
#include "app/test_window.h"
#include "control/control_window.h"
#include "control/input_devices.h"
#include "fcconfig/serial_transfer_port.h"
#include "fcconfig/tform_binup.h"
#include "fcconfig/tform_set.h"
#include "fcconfig/transfer_gate.h"
#include "link/link_sinks.h"
#include "link/serial_port_service.h"
#include "map/dmz_window.h"
#include "views/attitude/attitude_window.h"
#include "views/csv/csv_window.h"
#include "views/psd/psd_window.h"
#include "views/receive/advanced_receive_window.h"
#include "views/step/step_window.h"
#include "views/terminal/terminal_window.h"
#include "views/waveform/waveform_window.h"
#include "views/waveform/waveset_window.h"
#include "views/xy/xy_window.h"
#include "widgets/text_view.h"

namespace telsoren::app {
namespace {

class CsvLoggerAdapter : public CsvLoggerHooks {
public:
    explicit CsvLoggerAdapter(const views::TForm_csv& csv) : m_csv(csv) {}
    int CsvTriggerPosition() const override { return m_csv.TriggerPosition(); }

private:
    const views::TForm_csv& m_csv;
};

// The banner of every CSV log names the maker's site and forum as the settings give them.
views::CsvBanner CsvBannerFromSettings(const QString& settingsFolder)
{
    const WebAddresses addresses = LoadWebAddresses(settingsFolder);
    return {addresses.site, addresses.forum};
}

// The waveform recorder as the main window's tick and switches reach it.
class WaveformAdapter : public WaveformHooks {
public:
    explicit WaveformAdapter(views::TForm_wave& wave) : m_wave(wave) {}
    void FollowNewestPage() override { m_wave.FollowNewestPage(); }
    void ClearWaveform() override { m_wave.ClearWaveform(); }
    void waveshowChanging() override { m_wave.waveshowChanging(); }
    void flywaveshowChanging() override { m_wave.flywaveshowChanging(); }

private:
    views::TForm_wave& m_wave;
};

// The flight-control window's RC output as the key-control switch reaches it.
class RcOutputAdapter : public RcOutputHooks {
public:
    explicit RcOutputAdapter(control::TForm_control& control) : m_control(control) {}
    void SetRcOutput(bool on) override { m_control.SetRcOutput(on); }

private:
    control::TForm_control& m_control;
};

class TerminalAdapter : public TerminalHooks {
public:
    explicit TerminalAdapter(views::TForm_rx1& rx1) : m_rx1(rx1) {}
    bool TerminalAsText() const override { return m_rx1.TerminalAsText(); }
    void UpdateAutoSend() override { m_rx1.UpdateAutoSend(); }
    bool Save_Set() override { return m_rx1.Save_Set(); }

private:
    views::TForm_rx1& m_rx1;
};

class AdvancedReceiveAdapter : public AdvancedReceiveHooks {
public:
    explicit AdvancedReceiveAdapter(views::TForm_rx2& rx2) : m_rx2(rx2) {}
    bool SumCheck() const override { return m_rx2.SumCheck(); }
    bool ShowErrors() const override { return m_rx2.ShowErrors(); }
    bool DumpFrames() const override { return m_rx2.DumpFrames(); }
    // A settings file that cannot be written (said in the main log) must not keep the program from closing.
    bool Save_Set() override
    {
        m_rx2.Save_Set();
        return true;
    }

private:
    views::TForm_rx2& m_rx2;
};

// A write marks each PID group it sent ("组1 成功 P/I/D P/I/D P/I/D …", roll, pitch and yaw first); the rate
// loops' gains are in group 1, so its successful marker is where the new gains start to fly.
std::vector<analysis::StepBreak> StepBreaksFromMarkers(const std::vector<views::WaveMarker>& markers)
{
    static const std::string kFirstGroupWritten = "组1 成功";
    static const char* const kAxes[] = {"ROLL", "PITCH", "YAW"};
    std::vector<analysis::StepBreak> breaks;
    for (const views::WaveMarker& marker : markers) {
        if (marker.kind != views::WaveMarkerKind::PidWrite || !marker.text.starts_with(kFirstGroupWritten)) {
            continue;
        }
        const QStringList gains = QString::fromStdString(marker.text.substr(kFirstGroupWritten.size()))
                                      .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList label;
        for (int axis = 0; axis < 3 && axis < gains.size(); ++axis) {
            label << QStringLiteral("%1 %2").arg(QLatin1String(kAxes[axis]), gains[axis]);
        }
        breaks.push_back({static_cast<std::size_t>(std::max(marker.x, 0)), label.join(QLatin1Char(' ')).toStdString()});
    }
    return breaks;
}
}  // namespace

ToolWindow::ToolWindow(const QString& objectName, const QString& caption, QSize clientSize)
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    resize(clientSize);
}

// The view follows the end only while it shows the end, so a user who scrolled back to read, or to a
// found place, is not pulled away by every tick.
void TextViewReceiveBox::AppendReceived(const QString& text) { m_view->AppendText(text); }

void TextViewReceiveBox::ClearReceived() { m_view->Clear(); }

ToolWindows::~ToolWindows()
{
    while (!m_windows.empty()) {
        m_windows.pop_back();
    }
}

ToolWindows CreateToolWindows(const ToolWindowDeps& deps)
{
    ToolWindows w;
    ToolWindowSet& s = w.m_set;

    FunctionSwitches& switches = deps.switches;
    auto* rx1 = w.Add(std::make_unique<views::TForm_rx1>(
        deps.port, deps.settingsFolder, [&switches] { return switches.IsOn(FunctionSwitch::AutoSend); }, &deps.log));
    s.rx1 = rx1;
    s.terminal = w.Keep(std::make_unique<TerminalAdapter>(*rx1));
    s.rx1Box = w.Keep(std::make_unique<TextViewReceiveBox>(rx1->Rx1View()));

    auto* rx2 = w.Add(std::make_unique<views::TForm_rx2>(deps.state, deps.settingsFolder, &deps.log));
    s.rx2 = rx2;
    s.advanced = w.Keep(std::make_unique<AdvancedReceiveAdapter>(*rx2));
    s.rx2Box = w.Keep(std::make_unique<TextViewReceiveBox>(rx2->Rx2View()));
    s.dataShowBox = w.Keep(std::make_unique<TextViewReceiveBox>(rx2->DataShowView()));
    s.userDecoder = &rx2->Decoder();

    auto* wave = w.Add(std::make_unique<views::TForm_wave>(deps.state, deps.settingsFolder, &deps.log));
    wave->SetSwitches({
        [&switches] { return switches.IsOn(FunctionSwitch::FlyWaveShow); },
        [&switches] { return switches.IsOn(FunctionSwitch::WaveShow); },
        [&switches](bool on) { switches.SetOn(FunctionSwitch::FlyWaveShow, on); },
        [&switches](bool on) { switches.SetOn(FunctionSwitch::WaveShow, on); },
    });
    s.wave = wave;
    s.colourTakers.push_back(
        [wave](const QColor& background, const QColor& font) { wave->ApplyColors(background, font); });
    s.waveform = w.Keep(std::make_unique<WaveformAdapter>(*wave));
    s.waveSink = wave;

    // The PID write and the firmware write share the acknowledgement, so they share one gate.
    auto* transferPort = w.Keep(std::make_unique<fcconfig::SerialTransferPort>(deps.port));
    auto* gate = w.Keep(std::make_unique<fcconfig::TransferGate>());
    // While a transfer waits for answers, arriving bytes are decoded at once rather than at the next tick.
    gate->SetBusyObserver([transferPort](bool busy) { transferPort->SetInputWake(busy); });
    auto* set = w.Add(std::make_unique<fcconfig::TForm_set>(
        fcconfig::TForm_set::Deps{deps.state, deps.pids, *transferPort, deps.log, *gate, deps.settingsFolder}));
    s.set = set;
    s.colourTakers.push_back(
        [set](const QColor& background, const QColor& font) { set->ApplyColors(background, font); });
    link::LogSink& log = deps.log;
    s.dmz =
        w.Add(std::make_unique<map::TForm_dmz>(deps.state.telemetry, deps.settingsFolder,
                                               [&log](const QString& line) { log.AppendLogLine(line.toStdString()); }));
    s.waveset = w.AddOwnedElsewhere(wave->SettingsDialog());
    s.binup = w.Add(std::make_unique<fcconfig::TForm_binup>(
        fcconfig::TForm_binup::Deps{deps.state, *transferPort, deps.port, deps.log, *gate}));

    auto* inputs = w.Keep(std::make_unique<control::InputDevices>());
    FunctionSwitches* keySwitch = &deps.switches;
    auto* control = w.Add(std::make_unique<control::TForm_control>(
        control::ControlWindowDeps{deps.port, deps.state.counters, deps.log, *inputs, deps.settingsFolder,
                                   [keySwitch] { return keySwitch->IsOn(FunctionSwitch::KeyControl); },
                                   [keySwitch] { keySwitch->SetOn(FunctionSwitch::KeyControl, false); }}));
    s.control = control;
    s.rcOutput = w.Keep(std::make_unique<RcOutputAdapter>(*control));

    s.mainset = w.Add(std::make_unique<TForm_mainset>(*deps.main));
    auto* help = w.Add(std::make_unique<TForm_help>(deps.main->Addresses()));
    // The help's links go the main window's way: refused unless on the web, and said when nothing opens them.
    TForm_main* main = deps.main;
    help->SetUrlOpener([main](const QString& address) { main->OpenWebAddress(address); });
    s.help = help;
    auto* wave2 = w.Add(std::make_unique<views::TForm_wave2>(deps.state.telemetry));
    s.wave2 = wave2;
    auto* state = w.Add(std::make_unique<views::TForm_state>(deps.state.telemetry, deps.saveMainSettings));
    s.state = state;
    // Both follow the record as each receive pass leaves it, instead of polling it on fast timers.
    QObject::connect(deps.main, &TForm_main::receivePassed, wave2, &views::TForm_wave2::ReceivePassed);
    QObject::connect(deps.main, &TForm_main::receivePassed, state, &views::TForm_state::ReceivePassed);
    s.colourTakers.push_back(
        [state](const QColor& background, const QColor& font) { state->ApplyColors(background, font); });
    auto* csv = w.Add(
        std::make_unique<views::TForm_csv>(deps.state.telemetry, deps.log, CsvBannerFromSettings(deps.settingsFolder)));
    csv->SetSettingsFolder(deps.settingsFolder);
    s.csv = csv;
    s.csvLogger = w.Keep(std::make_unique<CsvLoggerAdapter>(*csv));
    s.csvSink = csv;
    rx2->Decoder().SetCsvSink(csv);
    s.test = w.Add(std::make_unique<TForm_test>());
    s.spectrum = w.Add(std::make_unique<views::TForm_spectrum>(
        views::SpectrumSources{[wave](int channel) -> const views::WaveSeries& { return wave->Series(channel); },
                               [wave](int channel) { return wave->ChannelTitle(channel); },
                               [wave](int channel) { return wave->ChannelColour(channel); },
                               [&log](const QString& line) { log.AppendLogLine(line.toStdString()); },
                               deps.settingsFolder, [wave](int32_t x) { return wave->ArrivalUs(x); }}));

    auto* step = w.Add(std::make_unique<views::TForm_step>(views::TForm_step::Deps{
        [wave](int channel) {
            return channel >= 1 && channel <= link::kWaveChannels ? &wave->Series(channel) : nullptr;
        },
        [wave](int channel) { return wave->ChannelTitle(channel); }, deps.settingsFolder,
        [&log](const QString& line) { log.AppendLogLine(line.toStdString()); }}));
    s.step = step;
    // Each write's curve starts at its first group's marker, so a read chart or a replay splits the same way.
    step->SetBreakProvider([wave] { return StepBreaksFromMarkers(wave->Markers().All()); });
    return w;
}

}  // namespace telsoren::app
