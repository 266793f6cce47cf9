#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/function_switches.h"
#include "app/main_settings.h"
#include "app/readout_pace.h"
#include "app/themes.h"
#include "app/web_addresses.h"
#include "app/window_hooks.h"
#include "link/link_sinks.h"
#include "link/receive_options.h"
#include "link/telemetry_state.h"
#include "platform/code_page.h"
#include "platform/settings_folder.h"

namespace telsoren::link {
class SerialPortService;
class UplinkAssembler;
}  // namespace telsoren::link

namespace telsoren::widgets {
class TextView;
}

namespace telsoren::app {

class OnOffSwitch;
class LinkSession;

// The tool windows as the main window reaches them; filled in by CreateToolWindows.
struct ToolWindowSet {
    // In start-up order after the main window.
    QWidget* rx1 = nullptr;
    QWidget* rx2 = nullptr;
    QWidget* wave = nullptr;
    QWidget* set = nullptr;
    QWidget* dmz = nullptr;
    QWidget* waveset = nullptr;
    QWidget* binup = nullptr;
    QWidget* control = nullptr;
    QWidget* mainset = nullptr;
    QWidget* help = nullptr;
    QWidget* wave2 = nullptr;
    QWidget* state = nullptr;
    QWidget* csv = nullptr;
    QWidget* test = nullptr;
    QWidget* spectrum = nullptr;
    QWidget* step = nullptr;

    WaveformHooks* waveform = nullptr;
    TerminalHooks* terminal = nullptr;
    AdvancedReceiveHooks* advanced = nullptr;
    RcOutputHooks* rcOutput = nullptr;
    ReceiveTextBox* rx1Box = nullptr;
    ReceiveTextBox* rx2Box = nullptr;
    ReceiveTextBox* dataShowBox = nullptr;
    link::WaveSink* waveSink = nullptr;
    link::UserFrameDecoder* userDecoder = nullptr;
    CsvLoggerHooks* csvLogger = nullptr;
    link::CsvRowSink* csvSink = nullptr;  ///< where the decoders' triggered rows go
    // Windows whose controls the theme does not paint take its colours here (background, font).
    std::vector<std::function<void(const QColor&, const QColor&)>> colourTakers;
};

// Values from the command line that override what MAINSET.INI restores.
struct StartOverrides {
    QString portName;  ///< empty: keep the restored port
    QString baudText;  ///< empty: keep the restored baud rate
};

// The hub: window buttons, function switches, the serial panel, the main log, the receive tick, the
// auto-hide of the window at the screen's top edge and MAINSET.INI.
// Names fixed by the system: TForm_main, Save_Set, Load_Set, Obj_Color_Change, AppendLogLine, OpenPort,
// ProbePorts and the control names (btn_comopen, swc_*, redt_log, sPanel_from, ...).
class TForm_main : public QWidget, public FunctionSwitches, public link::LogSink {
    Q_OBJECT

public:
    static constexpr int kColumnWidth = 324;
    static constexpr int kDeveloperHeight = 892;
    static constexpr int kFromHeight = 330;
    static constexpr int kFunEnableHeight = 100;
    static constexpr int kForm2Height = 170;
    static constexpr int kCmd2Height = 462;
    static constexpr int kStartHideCountdown = 30;
    static constexpr int kTrayHideCountdown = 50;
    static constexpr int kHandleHeight = 2;  ///< the strip a hidden window leaves at the top edge

    TForm_main(link::LinkState& state, link::SerialPortService& port, link::UplinkAssembler& assembler,
               const platform::SettingsFolder& settings, QWidget* parent = nullptr);
    ~TForm_main() override;

    // Called once after the tool windows exist; until then the hooks do nothing.
    void AttachToolWindows(const ToolWindowSet& windows);
    // Link recording and replay, and the two windows about the link ("链路回放", "链路状态").
    void AttachLinkSession(LinkSession* session, QWidget* replayWindow, QWidget* stateWindow);
    void SetStartOverrides(const StartOverrides& overrides) { m_overrides = overrides; }

    // Seams for the parts that talk to the person or the desktop; the defaults show the splash, a
    // message box, open the browser and look under the mouse pointer.
    void SetEditionChooser(std::function<int()> chooser) { m_chooseEdition = std::move(chooser); }
    void SetMessageBox(std::function<void(const QString&)> show) { m_messageBox = std::move(show); }
    // The opener returns false when nothing could open the address (no browser).
    void SetUrlOpener(std::function<bool(const QString&)> open) { m_openUrl = std::move(open); }
    void SetPointerProbe(std::function<QString()> probe) { m_windowUnderPointer = std::move(probe); }
    // The port names the box lists; read on the port's thread when the window is first shown. Default:
    // the system's ports.
    void SetPortLister(std::function<QStringList()> lister) { m_listPorts = std::move(lister); }
    // The clock the counter readouts are paced by; the steady clock unless told otherwise.
    void SetClock(std::function<std::chrono::steady_clock::time_point()> clock) { m_clock = std::move(clock); }
    // Called with a tool window just before a window button shows it (the window's place is chosen then).
    void SetBeforeShowingWindow(std::function<void(QWidget*)> before) { m_beforeShowing = std::move(before); }
    // The port list has arrived and the box holds it.
    bool PortsListed() const { return m_portsListed; }

    bool IsOn(FunctionSwitch which) const override;
    void SetOn(FunctionSwitch which, bool on) override;

    void AppendLogLine(std::string_view line) override;
    void AppendLogLine(const QString& line);

    void Save_Set();
    void Obj_Color_Change();

    // The open button's action: open when closed; close and stop the RC output when open.
    void ToggleComOpen();
    // Both return at once; the window changes when the port reports back.
    void OpenPort();
    void ProbePorts();
    void ClearBuffers();

    // One 20 ms receive pass and one 100 ms auto-hide step; the timers call these.
    void ReceiveTick();
    void AutoHideTick();
    // A left click on the tray icon.
    void RestoreFromTray();

    link::ReceiveOptions CurrentReceiveOptions() const;
    bool MainOnTop() const { return m_mainOnTop; }
    void SetMainOnTop(bool on);
    // Skins are the toolkit's styles: switched on, the named style and its colours apply to every
    // window; switched off, the style the program started with. A name the toolkit lacks changes nothing.
    bool SkinEnabled() const { return m_skinEnabled; }
    QString SkinName() const { return m_skinName; }
    void SetSkin(bool enabled, const QString& name);
    static QStringList SkinNames();
    int HideCountdown() const { return m_hideCountdown; }
    // Hidden at the screen's top edge, with only the handle strip ("pnl_autohide") left on the screen.
    bool AutoHidden() const { return m_hidden; }
    // The auto-hide tick sleeps while it could do nothing: countdown run out, window shown and clear of
    // the hide band. Moving the window, or the tray's countdown, wakes it.
    bool AutoHideTickRunning() const { return m_hideTimer.isActive(); }
    bool StartedUp() const { return m_startedUp; }
    bool ReceiveTickRunning() const;
    const WebAddresses& Addresses() const { return m_addresses; }
    // The link buttons' action (the help's links too): web addresses go to the opener, anything else is
    // refused in the log, and an address nothing opens is said there.
    void OpenWebAddress(const QString& address);

    // The open button's picture: 0 while the port is open, 1 while it is closed.
    static QIcon ComOpenPicture(int index);
    // Name of the top-level window of this program under a screen point, empty when none.
    static QString TopWindowNameAt(const QPoint& globalPos);
    // The pointer probe the auto-hide uses unless told otherwise: this window's whole frame counts as
    // this window, title bar and borders included.
    QString WindowNameUnderPointer() const;

    void setVisible(bool visible) override;

signals:
    // The close was accepted and everything is saved: the program ends.
    void closed();
    // A receive pass has ended; what it decoded is in the record.
    void receivePassed();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    QWidget* BuildFromPanel();
    QWidget* BuildFunEnablePanel();
    QWidget* BuildForm2Panel();
    QWidget* BuildCmd2Panel();
    QToolButton* AddWindowButton(QWidget* panel, const QString& name, const QString& caption, QPoint cell);
    void ConnectWindowButtons();
    void ConnectSwitches();
    void ConnectPort();
    void CreateTrayIcon();

    void StartUp();
    void Load_Set();
    void ApplyEdition();
    void ApplyOverrides();
    void FillPortBox(const QStringList& names);
    void SelectPortAfterLoad();
    void SetStayOnTop(bool on);
    void ApplySkin();
    static QList<QRect> ScreenRects();
    // Where the window's frame goes at start: the saved corner on a screen, or clear of the hide band.
    QPoint StartCorner(const MainSettings& s, QSize frameSize) const;
    void HideToHandle();
    bool AutoHideCanAct() const;
    void WakeAutoHide();
    void ShowFromHandle(bool stayOnTop);
    void ShowToolWindow(QWidget* window);
    void ShowMessage(const QString& text);
    void OnPortOpened();
    void OnPortClosed();
    void ShowProbedPorts(const QStringList& found);
    void MoveReceivedText();
    // RxCount, TxCount and PrCount into their labels, at the readouts' pace unless forced.
    void ShowCounters(bool force);
    void SetReceiveTick(bool on);
    void SetLinkRecording(bool on);
    void OnReplayChanged(bool playing);
    void OnRemoteChanged(bool on);

    QWidget* m_panelFrom = nullptr;  ///< "From", not "Form": it mirrors the panel's fixed name "sPanel_from"
    QWidget* m_panelFunEnable = nullptr;
    QWidget* m_panelForm2 = nullptr;
    QWidget* m_panelCmd2 = nullptr;
    std::array<OnOffSwitch*, kFunctionSwitchCount> m_switches{};
    QComboBox* m_portBox = nullptr;
    QComboBox* m_baudBox = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_recordButton = nullptr;  ///< "记录链路"
    QPushButton* m_replayButton = nullptr;
    QPushButton* m_linkStateButton = nullptr;
    LinkSession* m_session = nullptr;
    QLabel* m_rxLabel = nullptr;
    QLabel* m_txLabel = nullptr;
    QLabel* m_prLabel = nullptr;
    widgets::TextView* m_log = nullptr;
    QSystemTrayIcon* m_tray = nullptr;

    link::LinkState& m_state;
    link::SerialPortService& m_port;
    link::UplinkAssembler& m_assembler;
    platform::SettingsFolder m_settings;
    WebAddresses m_addresses;
    ToolWindowSet m_windows;
    StartOverrides m_overrides;

    // The two ticks run on this thread's own timers, so no thread wakes only to hand a tick over. A late
    // receive tick merges into the next (a pass takes whatever waited anyway), and a handler that spins an
    // event loop of its own (a message box) is not entered again by its timer: Qt holds back a timer
    // whose timeout is being handled.
    QTimer m_receiveTimer;
    QTimer m_hideTimer;
    platform::Cp936Decoder m_rx1Decoder;
    platform::Cp936Decoder m_rx2Decoder;
    platform::Cp936Decoder m_dataShowDecoder;

    std::function<int()> m_chooseEdition;
    std::function<void(const QString&)> m_messageBox;
    std::function<bool(const QString&)> m_openUrl;
    std::function<QString()> m_windowUnderPointer;
    std::function<QStringList()> m_listPorts;
    std::function<void(QWidget*)> m_beforeShowing;
    std::function<std::chrono::steady_clock::time_point()> m_clock;
    ReadoutPace<3> m_countPace;

    // The port list arrives after start-up; until then the box shows the saved or given name, and an
    // opening or a probe asked for meanwhile waits for the list.
    bool m_portsListed = false;
    QString m_provisionalPort;  ///< the box's text before the list arrived
    QString m_savedPortName;
    int m_savedPortIndex = -1;
    bool m_openWhenListed = false;
    bool m_probeWhenListed = false;
    bool m_startedUp = false;
    bool m_mainOnTop = true;
    bool m_skinEnabled = false;
    QString m_skinName = kLightTheme;  ///< our own skin until MAINSET.INI names another
    QString m_startStyle;              ///< the style in use before any skin
    int m_hideCountdown = 0;
    bool m_autoHideOn = false;  ///< from the end of start-up to the close
    bool m_hidden = false;      ///< hidden by the auto-hide and not brought back since
    // What stays on the screen while the window is hidden: a strip a few pixels high at the top edge.
    // A window manager keeps a moved frame on the screen, so the window itself cannot slide out of view.
    std::unique_ptr<QWidget> m_handle;
};

}  // namespace telsoren::app
