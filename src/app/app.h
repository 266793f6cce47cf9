#pragma once

#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/start_options.h"
#include "app/tool_windows.h"
#include "app/window_places.h"
#include "link/link_sinks.h"
#include "link/pid_table.h"
#include "link/serial_port_service.h"
#include "link/standard_decoder.h"
#include "link/telemetry_state.h"
#include "link/uplink_assembler.h"
#include "linkrec/link_replay_window.h"
#include "linkrec/link_session.h"
#include "linkrec/link_state_window.h"
#include "net/relay_window.h"
#include "net/telemetry_relay.h"
#include "platform/settings_folder.h"

namespace telsoren::app {

// Hands log lines on to the main log once it exists; lines from before are kept and delivered then.
class LogRelay : public link::LogSink {
public:
    void AppendLogLine(std::string_view line) override;
    void SetTarget(link::LogSink* target);

private:
    link::LogSink* m_target = nullptr;
    std::vector<std::string> m_early;
};

// Creates every service once, the main window and the tool windows, and wires them together.
class App {
public:
    explicit App(const StartOptions& options);
    ~App();

    // Shows the main window (which runs its start-up) and opens the port when asked to.
    void Start();

    TForm_main& MainWindow() { return *m_main; }
    const ToolWindows& Windows() const { return m_windows; }
    link::LinkState& State() { return m_state; }
    link::SerialPortService& Port() { return *m_port; }
    const platform::SettingsFolder& Settings() const { return m_settings; }
    LinkSession& Session() { return *m_linkSession; }
    TForm_replay& ReplayWindow() { return *m_replay; }
    TForm_linkstate& LinkStateWindow() { return *m_linkState; }
    WindowPlaces& Places() { return *m_places; }
    net::TelemetryRelay& Relay() { return *m_relay; }
    net::TForm_relay& RelayWindow() { return *m_relayWindow; }

private:
    void CreateLinkWindows();
    void CreateRelay();
    // Events of the port, the FC settings and the replay as markers on the waveform (and in a record).
    void ConnectWaveMarkers();
    void KeepWindowPlaces();

    StartOptions m_options;
    platform::SettingsFolder m_settings;
    link::LinkState m_state;
    link::PidTable m_pids;
    LogRelay m_log;
    std::unique_ptr<link::SerialPortService> m_port;
    std::unique_ptr<link::StandardDecoder> m_decoder;
    std::unique_ptr<link::UplinkAssembler> m_assembler;
    std::unique_ptr<TForm_main> m_main;
    ToolWindows m_windows;  ///< after the main window, so they go first
    std::unique_ptr<LinkSession> m_linkSession;
    std::unique_ptr<TForm_linkstate> m_linkState;
    std::unique_ptr<TForm_replay> m_replay;
    std::unique_ptr<net::TelemetryRelay> m_relay;
    std::unique_ptr<net::TForm_relay> m_relayWindow;
    std::unique_ptr<WindowPlaces> m_places;  ///< last, so that it goes before the windows it watches
};

}  // namespace telsoren::app
