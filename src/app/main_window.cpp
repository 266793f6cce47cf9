/*
 * The main window: it holds the function switches, the port and baud boxes, the counters and the
 * log, and it runs the 20 ms receive tick that polls the uplink assembler from the port or the
 * link session's source and moves decoded text into the tool windows. Start-up happens once on
 * first show: edition choice, port listing, MAINSET.INI, command-line overrides, colours,
 * auto-hide and edition layout, in that order. Opening and probing a port wait until the
 * asynchronous port list has arrived in FillPortBox. A top-edge auto-hide swaps the window for a
 * thin strip while the pointer is away. Dialogs, URL opening, pointer lookup, port listing and the
 * clock go through replaceable function members.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <utility>

#include "app/splash_window.h"
#include "app/themes.h"
#include "app/window_placement.h"
#include "link/serial_port_service.h"
#include "link/uplink_assembler.h"
#include "linkrec/link_session.h"
#include "linkrec/record_indicator.h"
#include "platform/ini_file.h"
#include "widgets/on_off_switch.h"
#include "widgets/stay_on_top.h"
#include "widgets/text_view.h"

namespace telsoren::app {

namespace {

// A 20 ms period polls the receive path fifty times a second.
constexpr int kReceivePeriodMs = 20;
// Auto-hide checks run ten times a second while the timer is active.
constexpr int kHidePeriodMs = 100;
constexpr int kHideBand = 10;  ///< the window hides when its top is nearer the screen's top than this

// Saved baud positions refer to this list in both editions, so reordering it changes what every
// saved index means; position 8 is "115200".
const QStringList& FullBaudList()
{
    static const QStringList list = {"1200",   "2400",   "4800",   "9600",   "15200",  "19200",  "25600", "38400",
                                     "115200", "230400", "250000", "256000", "460800", "500000", "921600"};
    return list;
}

// The public edition's reduced list, installed by ApplyEdition.
const QStringList& PublicBaudList()
{
    static const QStringList list = {"115200", "500000"};
    return list;
}

// Built from pointer and length, so the view need not be null-terminated.
QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Each receive stream is decoded through its own decoder object, which OnPortOpened resets.
QString Decode(platform::Cp936Decoder& decoder, const std::string& bytes)
{
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    return QString::fromStdString(decoder.Decode(std::span<const uint8_t>(data, bytes.size())));
}

// Selects text in an editable box, or shows it as typed when the list lacks it; empty text changes nothing.
void ShowInBox(QComboBox* box, const QString& text)
{
    if (text.isEmpty()) {
        return;
    }
    const int index = box->findText(text);
    // A text not in the list sets index -1, which clears any selection before the typed text is
    // shown.
    box->setCurrentIndex(index);
    if (index < 0) {
        box->setEditText(text);
    }
}

// Drawn only when the application has no icon yet, e.g. run from a build tree without the theme
// icon.
QIcon MakeAppIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x00, 0x72, 0xC6));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("T"));
    return QIcon(pixmap);
}

}  // namespace

TForm_main::TForm_main(link::LinkState& state, link::SerialPortService& port, link::UplinkAssembler& assembler,
                       const platform::SettingsFolder& settings, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      m_state(state),
      m_port(port),
      m_assembler(assembler),
      m_settings(settings)
{
    setObjectName(QStringLiteral("TForm_main"));
    // Recorded before any skin is applied, so ApplySkin can return to the style the program
    // started with.
    m_startStyle = QApplication::style()->name();
    setWindowTitle(QStringLiteral("Telsoren地面站"));
    if (QApplication::windowIcon().isNull()) {
        QApplication::setWindowIcon(MakeAppIcon());
    }
    setWindowIcon(QApplication::windowIcon());
    // The settings folder must exist before any IniFile here reads or saves in it.
    m_settings.EnsureExists();

    // Default seams; each call site goes through these members, so a replacement takes effect for
    // later calls.
    m_chooseEdition = [this] { return ChooseEdition(m_addresses); };
    m_messageBox = [this](const QString& text) { QMessageBox::warning(this, QStringLiteral("Telsoren地面站"), text); };
    m_openUrl = [](const QString& address) { return OpenUrl(address); };
    m_windowUnderPointer = [this] { return WindowNameUnderPointer(); };
    m_listPorts = [] { return link::SerialPortService::SystemPortNames(); };
    m_clock = [] { return std::chrono::steady_clock::now(); };

    {
        // Web addresses are read now because the welcome lines below and the link buttons use
        // them.
        platform::IniFile ini(m_settings.FilePath(QLatin1String(kMainSettingsFile)));
        m_addresses = LoadWebAddresses(ini);
    }

    BuildLayout();
    m_baudBox->addItems(FullBaudList());
    // No selection and "500000" as typed text until Load_Set applies the saved rate.
    m_baudBox->setCurrentIndex(-1);
    m_baudBox->setEditText(QStringLiteral("500000"));

    m_log->AppendLogLine(QStringLiteral("欢迎使用Telsoren地面站！！"));
    m_log->AppendLogLine(QString(QStringLiteral("官网：") + m_addresses.site));
    m_log->AppendLogLine(QString(QStringLiteral("论坛：") + m_addresses.forum));
    m_log->AppendLogLine(QStringLiteral("欢迎加入！！"));

    ConnectWindowButtons();
    ConnectSwitches();
    ConnectPort();

    m_receiveTimer.setInterval(kReceivePeriodMs);
    m_receiveTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_receiveTimer, &QTimer::timeout, this, &TForm_main::ReceiveTick);
    m_hideTimer.setInterval(kHidePeriodMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &TForm_main::AutoHideTick);

    CreateTrayIcon();

    // The strip shown while the window is hidden at the top edge; it has no parent, is owned here,
    // and cannot take focus, so showing it does not steal input.
    m_handle = std::make_unique<QWidget>(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    m_handle->setObjectName(QStringLiteral("pnl_autohide"));
    m_handle->setAutoFillBackground(true);
    m_handle->setBackgroundRole(QPalette::Highlight);
}

TForm_main::~TForm_main() = default;

bool TForm_main::ReceiveTickRunning() const { return m_receiveTimer.isActive(); }

// The set is copied; buttons connected earlier read m_windows at click time, so they open the
// windows attached here.
void TForm_main::AttachToolWindows(const ToolWindowSet& windows)
{
    m_windows = windows;
    // The step response is opened where gains are tuned: the FC settings window.
    if (m_windows.set != nullptr && m_windows.step != nullptr) {
        if (auto* button = m_windows.set->findChild<QAbstractButton*>(QStringLiteral("btn_form_step"))) {
            connect(button, &QAbstractButton::clicked, this, [this] { ShowToolWindow(m_windows.step); });
        }
    }
}

// The session must not be null; it is dereferenced at once.
void TForm_main::AttachLinkSession(LinkSession* session, QWidget* replayWindow, QWidget* stateWindow)
{
    m_session = session;
    new RecordIndicator(*session, *m_recordButton);
    connect(m_recordButton, &QPushButton::clicked, this, [this](bool on) { SetLinkRecording(on); });
    connect(m_replayButton, &QPushButton::clicked, this, [this, replayWindow] { ShowToolWindow(replayWindow); });
    connect(m_linkStateButton, &QPushButton::clicked, this, [this, stateWindow] { ShowToolWindow(stateWindow); });
    connect(session, &LinkSession::replayChanged, this, &TForm_main::OnReplayChanged);
    connect(session, &LinkSession::remoteChanged, this, &TForm_main::OnRemoteChanged);
    connect(session, &LinkSession::recordingFailed, this, [this](const QString& why) {
        // The button is unchecked only if recording really ended, so its state matches the
        // session.
        if (!m_session->Recording()) {
            m_recordButton->setChecked(false);
        }
        AppendLogLine(QStringLiteral("链路记录已停止：%1").arg(why));
    });
    connect(session, &LinkSession::recordingSaved, this,
            [this](const QString& path) { AppendLogLine(QStringLiteral("链路记录已保存：%1").arg(path)); });
}

// A failed start unchecks the button again, so a checked button always means a running record.
void TForm_main::SetLinkRecording(bool on)
{
    if (m_session == nullptr) {
        return;
    }
    if (!on) {
        m_session->StopRecording();
        return;
    }
    QString error;
    if (!m_session->StartRecording(&error)) {
        m_recordButton->setChecked(false);
        AppendLogLine(QStringLiteral("无法记录链路：%1").arg(error));
        return;
    }
    AppendLogLine(QStringLiteral("开始记录链路：%1").arg(m_session->RecordPath()));
}

void TForm_main::OnReplayChanged(bool playing)
{
    // A record plays through the same receive tick as the port; the port stays closed meanwhile, and the
    // open button says why.
    m_openButton->setEnabled(!playing);
    m_recordButton->setEnabled(!playing);
    // Health figures from the port would mix with the record's.
    if (playing) {
        m_assembler.ClearHealth();
    }
    // With the port open the tick is already running and the button keeps its close text.
    if (!m_port.IsOpen()) {
        SetReceiveTick(playing);
        m_openButton->setText(playing ? QStringLiteral("回放中") : QStringLiteral("打开串口"));
    }
    m_openButton->setToolTip(
        playing ? QStringLiteral("正在回放链路记录，串口已锁定。\n停止回放、回放结束或关闭回放窗口后解锁。")
                : QString());
    // Tells a record that played to its end apart from one stopped early.
    const bool finished = m_session->Replay() != nullptr && m_session->Replay()->Finished();
    AppendLogLine(playing    ? QStringLiteral("回放链路记录，串口已锁定")
                  : finished ? QStringLiteral("回放结束，串口已解锁")
                             : QStringLiteral("回放已停止，串口已解锁"));
}

void TForm_main::OnRemoteChanged(bool on)
{
    // A remote link is read by the same receive tick as the port; the port stays closed meanwhile and the
    // port service refuses every write, so a remote view never reaches a flight controller.
    m_openButton->setEnabled(!on);
    // An empty reason lifts the refusal when remote viewing ends.
    m_port.SetSendRefusal(on ? "远程查看中：只接收，不向飞控发送任何数据，已拒绝本次发送" : "");
    if (on) {
        m_assembler.ClearHealth();
    }
    if (!m_port.IsOpen()) {
        SetReceiveTick(on);
        m_openButton->setText(on ? QStringLiteral("远程查看") : QStringLiteral("打开串口"));
    }
    m_openButton->setToolTip(
        on ? QStringLiteral("正在远程查看，链路来自MQTT代理，串口已锁定。\n在数据转发窗口结束远程查看后解锁。")
           : QString());
}

void TForm_main::CreateTrayIcon()
{
    // Without a tray m_tray stays null; closeEvent checks it.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    m_tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
    m_tray->setToolTip(QStringLiteral("Telsoren地面站"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            RestoreFromTray();
        }
    });
    m_tray->show();
}

void TForm_main::ConnectWindowButtons()
{
    // Buttons are looked up by object name, so these names must match those set in BuildLayout.
    auto button = [this](const char* name) { return findChild<QToolButton*>(QString::fromLatin1(name)); };
    // The window is named by member pointer and read from m_windows at click time; several names
    // open the same window, e.g. sSpeedButton1 and btn_form_test both open test.
    auto opens = [this, &button](const char* name, QWidget* ToolWindowSet::*window) {
        connect(button(name), &QToolButton::clicked, this, [this, window] { ShowToolWindow(m_windows.*window); });
    };
    opens("btn_form_rx1", &ToolWindowSet::rx1);
    opens("btn_form_rx2", &ToolWindowSet::rx2);
    opens("btn_form_wave", &ToolWindowSet::wave);
    opens("btn_form_wave2", &ToolWindowSet::wave2);
    opens("btn_form_state", &ToolWindowSet::state);
    opens("btn_form_set", &ToolWindowSet::set);
    opens("btn_form_dmz", &ToolWindowSet::dmz);
    opens("btn_form_control", &ToolWindowSet::control);
    opens("sSpeedButton1", &ToolWindowSet::test);
    opens("btn_form_csv", &ToolWindowSet::csv);
    opens("btn_form_binupdata", &ToolWindowSet::binup);
    opens("btn_form_spectrum", &ToolWindowSet::spectrum);
    opens("btn_form_test", &ToolWindowSet::test);
    opens("btn_form_help", &ToolWindowSet::help);
    opens("btn_mainset", &ToolWindowSet::mainset);
    opens("btn_form_wave_dz", &ToolWindowSet::wave);
    opens("btn_form_state_dz", &ToolWindowSet::state);
    opens("btn_form_set_dz", &ToolWindowSet::set);
    opens("btn_form_dmz_dz", &ToolWindowSet::dmz);
    opens("btn_form_binupdata_dz", &ToolWindowSet::binup);
    opens("btn_form_help_dz", &ToolWindowSet::help);
    opens("btn_mainset_dz", &ToolWindowSet::mainset);

    for (const char* name : {"btn_form_whatnew", "btn_form_whatnew_dz"}) {
        connect(button(name), &QToolButton::clicked, this, [this] { OpenWebAddress(m_addresses.news); });
    }
    auto link = [this](const char* name, QString WebAddresses::*address) {
        connect(findChild<QPushButton*>(QString::fromLatin1(name)), &QPushButton::clicked, this,
                [this, address] { OpenWebAddress(m_addresses.*address); });
    };
    link("btn_urlgw", &WebAddresses::site);
    link("btn_urlbbs", &WebAddresses::forum);
    link("btn_urltb", &WebAddresses::shop);
}

void TForm_main::ConnectSwitches()
{
    // Switches are indexed by enum value, so m_switches must follow FunctionSwitch's order.
    auto* autoSend = m_switches[static_cast<size_t>(FunctionSwitch::AutoSend)];
    connect(autoSend, &OnOffSwitch::toggled, this, [this] {
        if (m_windows.terminal != nullptr) {
            m_windows.terminal->UpdateAutoSend();
        }
    });
    // Runs before the switch changes, so the waveform can act on the old state; a missing waveform
    // window is skipped.
    connect(m_switches[static_cast<size_t>(FunctionSwitch::WaveShow)], &OnOffSwitch::aboutToChange, this, [this] {
        if (m_windows.waveform != nullptr) {
            m_windows.waveform->waveshowChanging();
        }
    });
    connect(m_switches[static_cast<size_t>(FunctionSwitch::FlyWaveShow)], &OnOffSwitch::aboutToChange, this, [this] {
        if (m_windows.waveform != nullptr) {
            m_windows.waveform->flywaveshowChanging();
        }
    });
    // The new value is passed on, so RC output follows the switch.
    connect(m_switches[static_cast<size_t>(FunctionSwitch::KeyControl)], &OnOffSwitch::aboutToChange, this,
            [this](bool on) {
                if (m_windows.rcOutput != nullptr) {
                    m_windows.rcOutput->SetRcOutput(on);
                }
            });
}

void TForm_main::ConnectPort()
{
    connect(m_openButton, &QPushButton::clicked, this, &TForm_main::ToggleComOpen);
    connect(m_clearButton, &QPushButton::clicked, this, &TForm_main::ClearBuffers);
    connect(&m_port, &link::SerialPortService::portOpened, this, &TForm_main::OnPortOpened);
    connect(&m_port, &link::SerialPortService::portClosed, this, &TForm_main::OnPortClosed);
    // A lost port switches flight control off as closing the port does.
    connect(&m_port, &link::SerialPortService::portLost, this, [this] { SetOn(FunctionSwitch::KeyControl, false); });
    // An acknowledged transfer is waiting: decode its answer now rather than at the next tick.
    connect(&m_port, &link::SerialPortService::inputArrived, this, [this] {
        // Input arriving while no tick runs is left for the next start of the tick.
        if (ReceiveTickRunning()) {
            ReceiveTick();
        }
    });
    connect(&m_port, &link::SerialPortService::baudTextRejected, this, [this](const QString& text) {
        ShowMessage(QStringLiteral("“%1”不是有效的波特率，请输入整数。").arg(text));
    });
    connect(&m_port, &link::SerialPortService::portsProbed, this, &TForm_main::ShowProbedPorts);
    connect(&m_port, &link::SerialPortService::portsListed, this, &TForm_main::FillPortBox);
}

bool TForm_main::IsOn(FunctionSwitch which) const { return m_switches[static_cast<size_t>(which)]->IsOn(); }

void TForm_main::SetOn(FunctionSwitch which, bool on) { m_switches[static_cast<size_t>(which)]->SetOn(on); }

void TForm_main::AppendLogLine(std::string_view line) { AppendLogLine(Utf8(line)); }

// A line from a worker is copied into the queued call, so the caller's buffer may go away at once.
void TForm_main::AppendLogLine(const QString& line)
{
    // Workers log too; their lines are queued to this thread, which keeps them in call order.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, line] { AppendLogLine(line); }, Qt::QueuedConnection);
        return;
    }
    m_log->AppendLogLine(line);
}

void TForm_main::ShowMessage(const QString& text) { m_messageBox(text); }

void TForm_main::OpenWebAddress(const QString& address)
{
    // Addresses that WebUrl rejects are logged and never handed to the opener.
    if (WebUrl(address).isEmpty()) {
        AppendLogLine(QStringLiteral("已拒绝打开“%1”：只打开http或https网址。").arg(address));
        return;
    }
    if (!m_openUrl(address)) {
        AppendLogLine(QStringLiteral("无法打开“%1”：没有找到可以打开网址的浏览器。").arg(address));
    }
}

void TForm_main::ShowToolWindow(QWidget* window)
{
    if (window == nullptr) {
        return;
    }
    // The hook runs before showing, so it can prepare or place the window first.
    if (m_beforeShowing) {
        m_beforeShowing(window);
    }
    // A minimized window needs showNormal; show alone would leave it minimized.
    if (window->isMinimized()) {
        window->showNormal();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
}

void TForm_main::FillPortBox(const QStringList& names)
{
    // Only the first list is taken; later lists are ignored.
    if (m_portsListed) {
        return;
    }
    m_portsListed = true;
    // What the user typed or chose while the list was on its way stays; otherwise the saved port, then
    // the command line's, are applied to the list as they would have been at start-up.
    const QString shown = m_portBox->currentText();
    const bool changedMeanwhile = shown != m_provisionalPort;
    m_portBox->clear();
    m_portBox->addItems(names);
    m_portBox->setCurrentIndex(m_portBox->count() > 0 ? 0 : -1);
    SelectPortAfterLoad();
    ShowInBox(m_portBox, m_overrides.portName);
    if (changedMeanwhile) {
        ShowInBox(m_portBox, shown);
    }
    // The flag is cleared before the call, so the deferred open or probe runs once even if it
    // leads back here.
    if (std::exchange(m_openWhenListed, false)) {
        OpenPort();
    }
    if (std::exchange(m_probeWhenListed, false)) {
        ProbePorts();
    }
}

void TForm_main::ToggleComOpen()
{
    // A second click while an opening is still under way gives it up.
    if (m_openWhenListed) {
        m_openWhenListed = false;
        return;
    }
    if (!m_port.IsOpen() && !m_port.IsOpening()) {
        OpenPort();
        return;
    }
    m_port.ClosePort();
    // Closing also turns flight control off.
    SetOn(FunctionSwitch::KeyControl, false);
}

void TForm_main::OpenPort()
{
    if (m_port.IsOpen() || m_port.IsOpening()) {
        return;
    }
    // The port stays locked while a record plays.
    if (m_session != nullptr && m_session->Replaying()) {
        AppendLogLine(QStringLiteral("回放链路记录时不能打开串口"));
        return;
    }
    // An opening waits for the port list; a rate that cannot be opened is refused at once all the same.
    if (qint32 baud = 0; !m_portsListed && link::SerialPortService::ParseBaudText(m_baudBox->currentText(), &baud)) {
        m_openWhenListed = true;
        return;
    }
    m_port.OpenPort(m_portBox->currentText(), m_baudBox->currentText());
}

void TForm_main::OnPortOpened()
{
    m_openButton->setText(QStringLiteral("关闭串口"));
    m_openButton->setIcon(ComOpenPicture(0));
    m_portBox->setEnabled(false);
    m_baudBox->setEnabled(false);
    // Decoders are reset so bytes left from an earlier connection are not joined to new ones.
    m_rx1Decoder.Reset();
    m_rx2Decoder.Reset();
    m_dataShowDecoder.Reset();
    m_assembler.ClearHealth();
    SetReceiveTick(true);
}

void TForm_main::OnPortClosed()
{
    SetReceiveTick(false);
    m_openButton->setIcon(ComOpenPicture(1));
    m_openButton->setText(QStringLiteral("打开串口"));
    m_portBox->setEnabled(true);
    m_baudBox->setEnabled(true);
}

void TForm_main::ProbePorts()
{
    // Probing needs the box filled; it runs from FillPortBox once the list arrives.
    if (!m_portsListed) {
        m_probeWhenListed = true;
        return;
    }
    QStringList candidates;
    // At most kProbeLimit entries, taken from the top of the box.
    for (int i = 0; i < m_portBox->count() && i < link::SerialPortService::kProbeLimit; ++i) {
        candidates << m_portBox->itemText(i);
    }
    m_port.ProbePorts(candidates);
}

void TForm_main::ShowProbedPorts(const QStringList& found)
{
    // No answer leaves no selection and shows a notice as typed text.
    if (found.isEmpty()) {
        m_portBox->setCurrentIndex(-1);
        m_portBox->setEditText(QStringLiteral("无可用串口!"));
        return;
    }
    // Only the first found port is chosen; one missing from the list is shown as typed text.
    const int index = m_portBox->findText(found.front());
    if (index >= 0) {
        m_portBox->setCurrentIndex(index);
    } else {
        m_portBox->setEditText(found.front());
    }
}

void TForm_main::ClearBuffers()
{
    if (m_windows.waveform != nullptr) {
        m_windows.waveform->ClearWaveform();
    }
    for (ReceiveTextBox* box : {m_windows.rx1Box, m_windows.rx2Box, m_windows.dataShowBox}) {
        if (box != nullptr) {
            box->ClearReceived();
        }
    }
    m_port.ClearCounters();
    // Forced, so the zeroed counts show even if the pace would hold them.
    ShowCounters(true);
}

void TForm_main::ShowCounters(bool force)
{
    const ReadoutPace<3>::Values counts{m_state.counters.RxCount.load(), m_state.counters.TxCount.load(),
                                        m_state.counters.PrCount.load()};
    // The pace decides whether labels are updated now; a forced call still lets the pace see the
    // counts.
    if (!m_countPace.Due(counts, m_clock(), force)) {
        return;
    }
    m_rxLabel->setText(QString::number(counts[0]));
    m_txLabel->setText(QString::number(counts[1]));
    m_prLabel->setText(QString::number(counts[2]));
}

void TForm_main::SetReceiveTick(bool on)
{
    if (!on) {
        m_receiveTimer.stop();
        ShowCounters(true);  // the last counts, which the pace may have held back
    } else if (!m_receiveTimer.isActive()) {
        m_receiveTimer.start();
    }
}

// Built afresh on every tick, so a switch or option change applies from the next poll; absent
// windows leave the defaults.
link::ReceiveOptions TForm_main::CurrentReceiveOptions() const
{
    link::ReceiveOptions options;
    options.basicReceive = IsOn(FunctionSwitch::RxTx1);
    options.advancedReceive = IsOn(FunctionSwitch::Rx2);
    options.flyWaveShow = IsOn(FunctionSwitch::FlyWaveShow);
    options.rxShow = IsOn(FunctionSwitch::RxShow);
    options.waveShow = IsOn(FunctionSwitch::WaveShow);
    options.terminalAsText = m_windows.terminal != nullptr && m_windows.terminal->TerminalAsText();
    if (m_windows.advanced != nullptr) {
        options.sumCheck = m_windows.advanced->SumCheck();
        options.showErrors = m_windows.advanced->ShowErrors();
        options.dumpFrames = m_windows.advanced->DumpFrames();
    }
    if (m_windows.csvLogger != nullptr) {
        options.csvTrigger = m_windows.csvLogger->CsvTriggerPosition();
    }
    return options;
}

void TForm_main::ReceiveTick()
{
    // A session chooses the source (port, replay or remote); without one the port is read
    // directly.
    m_assembler.ReceivePoll(m_session != nullptr ? m_session->ReceiveSource(m_port) : m_port, CurrentReceiveOptions());
    MoveReceivedText();
    // The waveform follows the newest page only while one of its switches is on.
    if (m_windows.waveform != nullptr && (IsOn(FunctionSwitch::WaveShow) || IsOn(FunctionSwitch::FlyWaveShow))) {
        m_windows.waveform->FollowNewestPage();
    }
    ShowCounters(false);
    // Emitted after the text and counters are updated, so listeners see this tick's results.
    emit receivePassed();
}

void TForm_main::MoveReceivedText()
{
    link::PendingTexts& pending = m_state.pending;
    // Pending text is cleared even when no box exists, so it cannot pile up between ticks.
    if (!pending.Rx1Text.empty()) {
        const QString text = Decode(m_rx1Decoder, pending.Rx1Text);
        pending.Rx1Text.clear();
        if (m_windows.rx1Box != nullptr && !text.isEmpty()) {
            m_windows.rx1Box->AppendReceived(text);
        }
    }
    // Rx2 and data-show text are handled as one step and cleared together.
    if (!pending.Rx2Text.empty() || !pending.DataShowText.empty()) {
        const QString rx2 = Decode(m_rx2Decoder, pending.Rx2Text);
        const QString dataShow = Decode(m_dataShowDecoder, pending.DataShowText);
        pending.Rx2Text.clear();
        pending.DataShowText.clear();
        if (m_windows.rx2Box != nullptr && !rx2.isEmpty()) {
            m_windows.rx2Box->AppendReceived(rx2);
        }
        if (m_windows.dataShowBox != nullptr && !dataShow.isEmpty()) {
            m_windows.dataShowBox->AppendReceived(dataShow);
        }
    }
}

void TForm_main::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Start-up runs once; later shows, e.g. from the auto-hide strip, skip it.
    if (!m_startedUp) {
        m_startedUp = true;
        StartUp();
    }
}

void TForm_main::StartUp()
{
    // Without a chooser the public edition, 0, is used; ApplyEdition later reads this value.
    m_state.telemetry.APP_MODEL = m_chooseEdition ? m_chooseEdition() : 0;
    // The list comes back through portsListed to FillPortBox; until then m_portsListed is false.
    m_port.ListPorts(m_listPorts);
    Load_Set();
    // After Load_Set, so command-line values win over the file.
    ApplyOverrides();
    // Taken after the saved and overriding values are in the box; FillPortBox compares against it.
    m_provisionalPort = m_portBox->currentText();
    Obj_Color_Change();
    m_hideCountdown = kStartHideCountdown;
    m_autoHideOn = true;
    m_hideTimer.start();
    // After Load_Set, so the public edition's forced switches and baud list replace the saved
    // ones.
    ApplyEdition();
    SetOn(FunctionSwitch::KeyControl, false);
}

void TForm_main::Load_Set()
{
    platform::IniFile ini(m_settings.FilePath(QLatin1String(kMainSettingsFile)));
    const MainSettings s = LoadMainSettings(ini, m_skinName);
    // The saved place is applied with the full frame size, so it names the frame's corner.
    move(StartCorner(s, frameGeometry().size()));
    m_savedPortName = s.portName;
    m_savedPortIndex = s.portIndex;
    SelectPortAfterLoad();
    // An out-of-range position, e.g. -1 saved for a typed rate, falls back to "500000" as text.
    m_baudBox->setCurrentIndex(s.baudIndex >= 0 && s.baudIndex < m_baudBox->count() ? s.baudIndex : -1);
    if (m_baudBox->currentIndex() < 0) {
        m_baudBox->setEditText(QStringLiteral("500000"));
    }
    SetOn(FunctionSwitch::RxTx1, s.rxtx1);
    SetOn(FunctionSwitch::Rx2, s.rx2);
    SetOn(FunctionSwitch::RxShow, s.rxShow);
    SetOn(FunctionSwitch::WaveShow, s.waveShow);
    m_skinEnabled = s.skinEnabled;
    m_skinName = s.skinName;
    ApplySkin();
    SetMainOnTop(s.mainOnTop);
    // Bounds are stored in tenths; 42 gives 4.2 V.
    m_state.telemetry.VOTAGE1_MIN = TenthsToVoltage(s.voltageMinTenths);
    m_state.telemetry.VOTAGE1_MAX = TenthsToVoltage(s.voltageMaxTenths);
}

// Order: saved name in the list, then an existing absolute device path not in the list, then the
// saved position. Example: saved name missing, position 2 with three entries selects the third
// entry; position 5 selects nothing.
void TForm_main::SelectPortAfterLoad()
{
    if (!m_portsListed) {
        // Until the list arrives the box shows the saved name, so that an early look sees the port to come.
        m_portBox->setCurrentIndex(-1);
        m_portBox->setEditText(m_savedPortName);
        return;
    }
    const int byName = m_savedPortName.isEmpty() ? -1 : m_portBox->findText(m_savedPortName);
    if (byName >= 0) {
        m_portBox->setCurrentIndex(byName);
    } else if (QFileInfo(m_savedPortName).isAbsolute() && QFileInfo::exists(m_savedPortName)) {
        // A device path typed by the user (a symlink, a pty) that the system's list does not carry.
        m_portBox->setCurrentIndex(-1);
        m_portBox->setEditText(m_savedPortName);
    } else {
        m_portBox->setCurrentIndex(m_savedPortIndex >= 0 && m_savedPortIndex < m_portBox->count() ? m_savedPortIndex
                                                                                                  : -1);
    }
}

void TForm_main::ApplyOverrides()
{
    // Empty overrides change nothing; a name not in the list is shown as typed.
    ShowInBox(m_portBox, m_overrides.portName);
    ShowInBox(m_baudBox, m_overrides.baudText);
}

void TForm_main::ApplyEdition()
{
    // Any nonzero edition is the developer edition with the full layout.
    if (m_state.telemetry.APP_MODEL != 0) {
        setWindowTitle(QStringLiteral("Telsoren地面站-开发者版"));
        return;
    }
    setWindowTitle(QStringLiteral("Telsoren地面站-大众版"));
    m_panelFrom->hide();
    m_panelFunEnable->hide();
    m_panelForm2->move(0, 0);
    m_panelForm2->show();
    m_panelCmd2->move(0, kForm2Height);
    // Fixed size matches the two panels stacked; the extra 3 pixels widen the column.
    setFixedSize(kColumnWidth + 3, kForm2Height + kCmd2Height);

    SetOn(FunctionSwitch::AutoSend, false);
    SetOn(FunctionSwitch::RxTx1, false);
    SetOn(FunctionSwitch::Rx2, true);
    SetOn(FunctionSwitch::RxShow, false);
    SetOn(FunctionSwitch::WaveShow, false);
    SetOn(FunctionSwitch::FlyWaveShow, true);
    SetOn(FunctionSwitch::KeyControl, false);

    const QString shown = m_baudBox->currentText();
    m_baudBox->clear();
    m_baudBox->addItems(PublicBaudList());
    // The box keeps its text; it is selected when the reduced list has it, so a saved position stays true.
    const int index = m_baudBox->findText(shown);
    m_baudBox->setCurrentIndex(index);
    if (index < 0) {
        m_baudBox->setEditText(shown);
    }
}

void TForm_main::Save_Set()
{
    MainSettings s;
    s.top = pos().y();
    s.left = pos().x();
    // Before the port list arrives the box has no entries to count from: the saved position stays.
    s.portIndex = m_portsListed ? m_portBox->findText(m_portBox->currentText()) : m_savedPortIndex;
    s.portName = m_portBox->currentText();
    // Positions refer to the full list in both editions, so that the other edition reads the same rate.
    s.baudIndex = FullBaudList().indexOf(m_baudBox->currentText());
    s.rxtx1 = IsOn(FunctionSwitch::RxTx1);
    s.rx2 = IsOn(FunctionSwitch::Rx2);
    s.rxShow = IsOn(FunctionSwitch::RxShow);
    s.waveShow = IsOn(FunctionSwitch::WaveShow);
    s.skinEnabled = m_skinEnabled;
    s.skinName = m_skinName;
    s.mainOnTop = m_mainOnTop;
    s.voltageMinTenths = VoltageToTenths(m_state.telemetry.VOTAGE1_MIN);
    s.voltageMaxTenths = VoltageToTenths(m_state.telemetry.VOTAGE1_MAX);

    platform::IniFile ini(m_settings.FilePath(QLatin1String(kMainSettingsFile)));
    SaveMainSettings(ini, s);
    // A file refused at start-up was said then, and is left as it is; the permissions are not the cause.
    if (!ini.Save() && ini.IsReadable()) {
        AppendLogLine(QStringLiteral("MAINSET.INI保存失败：%1").arg(ini.ErrorString()));
    }
}

void TForm_main::Obj_Color_Change()
{
    // With skins off the window and colour takers use fixed white and black.
    QColor background = Qt::white;
    QColor text = Qt::black;
    if (m_skinEnabled) {
        background = QApplication::palette().color(QPalette::Window);
        text = QApplication::palette().color(QPalette::WindowText);
        setPalette(QApplication::palette());
    } else {
        QPalette p = palette();
        p.setColor(QPalette::Window, background);
        p.setColor(QPalette::WindowText, text);
        setPalette(p);
        setAutoFillBackground(true);
    }
    // Each tool window's taker gets the same pair the main window uses.
    for (const auto& take : m_windows.colourTakers) {
        take(background, text);
    }
}

QStringList TForm_main::SkinNames() { return ThemeNames(); }

// The skin is applied before the colours are recomputed, since Obj_Color_Change reads the
// application palette.
void TForm_main::SetSkin(bool enabled, const QString& name)
{
    m_skinEnabled = enabled;
    m_skinName = name;
    ApplySkin();
    Obj_Color_Change();
}

void TForm_main::ApplySkin()
{
    if (m_skinEnabled) {
        ApplyTheme(m_skinName);
        return;
    }
    // Our palettes ride on Fusion, which may be the starting style too: the palette is reset either way.
    if (QApplication::style()->name().compare(m_startStyle, Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(m_startStyle);
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void TForm_main::SetMainOnTop(bool on)
{
    // Remembers the preference; SetStayOnTop alone, used by the hide logic, changes the flag
    // without touching it.
    m_mainOnTop = on;
    SetStayOnTop(on);
}

void TForm_main::SetStayOnTop(bool on) { widgets::SetStaysOnTop(*this, on); }

void TForm_main::setVisible(bool visible)
{
    // A window manager takes the first position as the frame's corner only when it is given before the
    // window exists; moved later, before the frame is known, the inner area would land there and the
    // window would creep up by a title bar at every start.
    if (visible && !m_startedUp && !testAttribute(Qt::WA_WState_Created)) {
        platform::IniFile ini(m_settings.FilePath(QLatin1String(kMainSettingsFile)));
        const MainSettings s = LoadMainSettings(ini, m_skinName);
        move(StartCorner(s, size()));
    }
    QWidget::setVisible(visible);
}

QPoint TForm_main::StartCorner(const MainSettings& s, QSize frameSize) const
{
    if (s.placeSaved) {
        // PlaceOnScreen gets every screen's rectangle, so a place on a second monitor can be kept.
        return PlaceOnScreen({s.left, s.top}, frameSize, ScreenRects());
    }
    // A first start puts the window just below the hide band, so that it stays until the user moves it
    // to the top edge.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    // Example: an available area starting at y 0 gives y 10, which is not below kHideBand, so the
    // window is not hidden at once. Without a primary screen the corner is (0, 10).
    return {area.left(), area.top() + kHideBand};
}

QList<QRect> TForm_main::ScreenRects()
{
    QList<QRect> rects;
    for (const QScreen* screen : QGuiApplication::screens()) {
        rects << screen->geometry();
    }
    return rects;
}

QString TForm_main::WindowNameUnderPointer() const
{
    const QPoint at = QCursor::pos();
    // The title bar and borders belong to the window manager, not to any widget, yet they are this window;
    // so is the strip it leaves while hidden.
    if ((isVisible() && frameGeometry().contains(at)) || (m_handle->isVisible() && m_handle->geometry().contains(at))) {
        return objectName();
    }
    return TopWindowNameAt(at);
}

QString TForm_main::TopWindowNameAt(const QPoint& globalPos)
{
    // Returns the top-level window's object name, or an empty name over no widget of this program.
    QWidget* widget = QApplication::widgetAt(globalPos);
    return widget != nullptr ? widget->window()->objectName() : QString();
}

void TForm_main::AutoHideTick()
{
    // The countdown delays any hiding after start or tray restore; nothing acts until it reaches
    // zero.
    if (m_hideCountdown > 0) {
        --m_hideCountdown;
    }
    if (m_hideCountdown != 0) {
        return;
    }
    const bool pointerHere = m_windowUnderPointer() == objectName();
    // While hidden, the pointer over the strip brings the window back.
    if (m_hidden) {
        if (pointerHere) {
            ShowFromHandle(m_mainOnTop);
        }
        return;
    }
    const QRect frame = frameGeometry();
    // A window dragged above the screen while the pointer is on it snaps back to y 0.
    if (pointerHere && frame.top() < 0) {
        move(frame.left(), 0);
        SetStayOnTop(m_mainOnTop);
    }
    // Example: top at 5 and the pointer elsewhere hides the window; top at 10 does not.
    if (!pointerHere && frame.top() < kHideBand && isVisible() && !isMinimized()) {
        HideToHandle();
    }
    // Asking which window is under the pointer ten times a second is wasted while the answer changes
    // nothing.
    if (!AutoHideCanAct()) {
        m_hideTimer.stop();
    }
}

bool TForm_main::AutoHideCanAct() const
{
    // True while counting down, hidden, or inside the band, the only states in which a tick can
    // change anything.
    return m_hideCountdown != 0 || m_hidden || frameGeometry().top() < kHideBand;
}

void TForm_main::WakeAutoHide()
{
    // m_autoHideOn is set in StartUp and cleared on close, so moves before start-up or after
    // closing wake nothing.
    if (m_autoHideOn && !m_hideTimer.isActive() && AutoHideCanAct()) {
        m_hideTimer.start();
    }
}

void TForm_main::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Dragging the window into the band restarts the ticks.
    WakeAutoHide();
}

void TForm_main::HideToHandle()
{
    const QRect frame = frameGeometry();
    const QScreen* screen = this->screen();
    const int screenRight = screen != nullptr ? screen->geometry().right() : frame.right();
    int left = frame.left();
    // Example: screen right 1919, frame right 2000, width 400 gives left 1520, so the strip stays
    // on screen.
    if (frame.right() > screenRight) {
        left = screenRight + 1 - frame.width();
    }
    // The window comes back to the top edge at this left; only the strip shows meanwhile.
    move(left, 0);
    m_handle->setGeometry(left, 0, frame.width(), kHandleHeight);
    m_handle->show();
    m_handle->raise();
    // Set before hide, so handlers running during the hide already see the hidden state.
    m_hidden = true;
    hide();
}

void TForm_main::ShowFromHandle(bool stayOnTop)
{
    m_hidden = false;
    m_handle->hide();
    move(frameGeometry().left(), 0);
    SetStayOnTop(stayOnTop);
    show();
    raise();
}

void TForm_main::RestoreFromTray()
{
    if (m_hidden) {
        // Restored from the tray, the window does not stay on top.
        ShowFromHandle(false);
    }
    showNormal();
    // A fresh countdown keeps the restored window from hiding at once.
    m_hideCountdown = kTrayHideCountdown;
    WakeAutoHide();
    raise();
    activateWindow();
    // Visible tool windows are raised after the main window, so they are not left behind it.
    for (QWidget* window :
         {m_windows.rx1, m_windows.rx2, m_windows.set, m_windows.state, m_windows.wave, m_windows.wave2, m_windows.dmz,
          m_windows.control, m_windows.help, m_windows.binup, m_windows.mainset}) {
        if (window != nullptr && window->isVisible()) {
            window->raise();
        }
    }
    const QRect frame = frameGeometry();
    const QScreen* screen = this->screen();
    const int screenWidth = screen != nullptr ? screen->geometry().width() : frame.right() + 1;
    // A window above the screen or past its right edge is moved back in and no longer kept on top.
    if (frame.top() < 0) {
        move(frame.left(), 0);
        SetStayOnTop(false);
    } else if (frame.right() + 1 > screenWidth) {
        move(screenWidth - frame.width(), frame.top());
        SetStayOnTop(false);
    }
}

void TForm_main::closeEvent(QCloseEvent* event)
{
    // Closing is refused while the port is open.
    if (m_port.IsOpen()) {
        ShowMessage(QStringLiteral("请先关闭串口！"));
        event->ignore();
        return;
    }
    // The main settings are saved even if a tool window's save then cancels the close.
    Save_Set();
    const bool terminalSaved = m_windows.terminal == nullptr || m_windows.terminal->Save_Set();
    const bool advancedSaved = m_windows.advanced == nullptr || m_windows.advanced->Save_Set();
    // A failed terminal or advanced save keeps the window open.
    if (!terminalSaved || !advancedSaved) {
        event->ignore();
        return;
    }
    m_autoHideOn = false;
    m_hideTimer.stop();
    if (m_tray != nullptr) {
        m_tray->hide();
    }
    event->accept();
    // main connects this signal to application quit, so it ends the program.
    emit closed();
}

}  // namespace telsoren::app
