#include "app/tool_windows.h"

#include <QVBoxLayout>

#include "fcconfig/serial_transfer_port.h"
#include "fcconfig/tform_binup.h"
#include "fcconfig/tform_set.h"
#include "fcconfig/transfer_gate.h"
#include "views/attitude_window.h"
#include "views/waveform_window.h"
#include "views/waveset_window.h"
#include "widgets/text_view.h"

namespace telsoren::app {
namespace {

widgets::TextView* AddReceiveView(QWidget* window, QLayout* layout, const char* name)
{
    auto* view = new widgets::TextView(window);
    view->setObjectName(QString::fromLatin1(name));
    layout->addWidget(view);
    return view;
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

}  // namespace

ToolWindow::ToolWindow(const QString& objectName, const QString& caption, QSize clientSize)
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    resize(clientSize);
}

void TextViewReceiveBox::AppendReceived(const QString& text)
{
    m_view->AppendText(text);
    m_view->ScrollToEnd();
}

void TextViewReceiveBox::ClearReceived() { m_view->Clear(); }

TForm_rx1::TForm_rx1()
    : ToolWindow(QStringLiteral("TForm_rx1"), QStringLiteral("Telsoren地面站--基本收发"), {800, 600}),
      m_box(AddReceiveView(this, new QVBoxLayout(this), "redt_rx1"))
{
}

TForm_rx2::TForm_rx2()
    : ToolWindow(QStringLiteral("TForm_rx2"), QStringLiteral("Telsoren地面站--高级收码"), {900, 600}),
      m_rx2(AddReceiveView(this, new QVBoxLayout(this), "redt_rx2")),
      m_dataShow(AddReceiveView(this, layout(), "redt_datashow"))
{
}

TForm_control::TForm_control()
    : ToolWindow(QStringLiteral("TForm_control"), QStringLiteral("Telsoren地面站--飞行控制"), {800, 560})
{
}

TForm_dmz::TForm_dmz() : ToolWindow(QStringLiteral("TForm_dmz"), QStringLiteral("Telsoren地面站--地面站"), {1000, 640})
{
}

TForm_mainset::TForm_mainset()
    : ToolWindow(QStringLiteral("TForm_mainset"), QStringLiteral("Telsoren地面站--程序设置"), {332, 227})
{
}

TForm_help::TForm_help()
    : ToolWindow(QStringLiteral("TForm_help"), QStringLiteral("Telsoren地面站使用帮助"), {1100, 606})
{
}

TForm_wave2::TForm_wave2()
    : ToolWindow(QStringLiteral("TForm_wave2"), QStringLiteral("Telsoren地面站--二维波形"), {800, 600})
{
}

TForm_csv::TForm_csv()
    : ToolWindow(QStringLiteral("TForm_csv"), QStringLiteral("Telsoren地面站--Excel写入"), {640, 480})
{
}

TForm_test::TForm_test() : ToolWindow(QStringLiteral("TForm_test"), QStringLiteral("功能开发中，敬请期待"), {390, 165})
{
}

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

    auto* rx1 = w.Add(std::make_unique<TForm_rx1>());
    s.rx1 = rx1;
    s.terminal = rx1;
    s.rx1Box = &rx1->Box();

    auto* rx2 = w.Add(std::make_unique<TForm_rx2>());
    s.rx2 = rx2;
    s.advanced = rx2;
    s.rx2Box = &rx2->Rx2Box();
    s.dataShowBox = &rx2->DataShowBox();

    auto* wave = w.Add(std::make_unique<views::TForm_wave>(deps.state, deps.settingsFolder));
    FunctionSwitches& switches = deps.switches;
    wave->SetSwitches({
        [&switches] { return switches.IsOn(FunctionSwitch::FlyWaveShow); },
        [&switches] { return switches.IsOn(FunctionSwitch::WaveShow); },
        [&switches](bool on) { switches.SetOn(FunctionSwitch::FlyWaveShow, on); },
        [&switches](bool on) { switches.SetOn(FunctionSwitch::WaveShow, on); },
    });
    s.wave = wave;
    s.waveform = w.Keep(std::make_unique<WaveformAdapter>(*wave));
    s.waveSink = wave;

    // The PID write and the firmware write share the acknowledgement, so they share one gate.
    auto* transferPort = w.Keep(std::make_unique<fcconfig::SerialTransferPort>(deps.port));
    auto* gate = w.Keep(std::make_unique<fcconfig::TransferGate>());
    // While a transfer waits for answers, arriving bytes are decoded at once rather than at the next tick.
    gate->SetBusyObserver([transferPort](bool busy) { transferPort->SetInputWake(busy); });
    s.set = w.Add(std::make_unique<fcconfig::TForm_set>(
        fcconfig::TForm_set::Deps{deps.state, deps.pids, *transferPort, deps.log, *gate, deps.settingsFolder}));
    s.dmz = w.Add(std::make_unique<TForm_dmz>());
    s.waveset = w.AddOwnedElsewhere(wave->SettingsDialog());
    s.binup = w.Add(std::make_unique<fcconfig::TForm_binup>(
        fcconfig::TForm_binup::Deps{deps.state, *transferPort, deps.port, deps.log, *gate}));

    auto* control = w.Add(std::make_unique<TForm_control>());
    s.control = control;
    s.rcOutput = control;

    s.mainset = w.Add(std::make_unique<TForm_mainset>());
    s.help = w.Add(std::make_unique<TForm_help>());
    s.wave2 = w.Add(std::make_unique<TForm_wave2>());
    auto* state = w.Add(std::make_unique<views::TForm_state>(deps.state.telemetry, deps.saveMainSettings));
    s.state = state;
    s.colourTakers.push_back(
        [state](const QColor& background, const QColor& font) { state->ApplyColors(background, font); });
    s.csv = w.Add(std::make_unique<TForm_csv>());
    s.test = w.Add(std::make_unique<TForm_test>());
    return w;
}

}  // namespace telsoren::app
