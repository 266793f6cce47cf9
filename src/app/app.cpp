/*
 * Builds and wires the application. App creates the serial port, decoder and uplink assembler,
 * then the main window, tool windows, link session, replay and relay windows, and connects them so
 * frames, markers, records, log lines and window positions flow between them. The constructor's
 * order matters because each later part takes pointers to earlier ones. The decoder's sinks are
 * set twice: first without the parts that need tool windows, then again once those windows exist.
 * LogRelay holds log lines until the main window is their target. The destructor detaches taps and
 * filters before it closes the port.
 */
#include "app/app.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <algorithm>
#include <cstdio>

#include "app/main_settings.h"
#include "fcconfig/tform_set.h"
#include "platform/ini_file.h"
#include "views/waveform/waveform_window.h"

namespace telsoren::app {

// Lines logged while there is no target are kept in order and handed over by SetTarget.
void LogRelay::AppendLogLine(std::string_view line)
{
    if (m_target != nullptr) {
        m_target->AppendLogLine(line);
    } else {
        m_early.emplace_back(line);
    }
}

void LogRelay::SetTarget(link::LogSink* target)
{
    // Clearing the target later only stops forwarding; new lines queue again.
    m_target = target;
    if (m_target != nullptr) {
        for (const std::string& line : m_early) {
            m_target->AppendLogLine(line);
        }
        m_early.clear();
    }
}

App::App(const StartOptions& options)
    : m_options(options), m_settings(platform::SettingsFolder::FromOption(options.settingsDir))
{
    // The port, decoder and assembler come first because every later part takes one of them. The
    // decoder starts with only the sender, log and pid sinks.
    m_port = std::make_unique<link::SerialPortService>(m_state, m_log);
    link::StandardDecoderSinks sinks;
    sinks.sender = m_port.get();
    sinks.log = &m_log;
    sinks.pids = &m_pids;
    m_decoder = std::make_unique<link::StandardDecoder>(m_state, sinks);
    m_assembler = std::make_unique<link::UplinkAssembler>(m_state, *m_decoder);

    // A settings file the program cannot use is said once, here; the windows read it as empty and leave it.
    if (const platform::IniFile mainSettings(m_settings.FilePath(QLatin1String(kMainSettingsFile)));
        !mainSettings.IsReadable()) {
        m_log.AppendLogLine(mainSettings.ErrorString().toStdString());
    }
    m_main = std::make_unique<TForm_main>(m_state, *m_port, *m_assembler, m_settings);
    // The target is set as soon as the main window exists, so earlier lines, such as an
    // unreadable-settings message, still reach it.
    m_log.SetTarget(m_main.get());
    m_main->SetStartOverrides({options.portName, options.baudText});
    if (options.edition.has_value()) {
        const int edition = *options.edition;
        // The edition is captured by value, so the chooser does not depend on the lifetime of
        // options.
        m_main->SetEditionChooser([edition] { return edition; });
    }

    m_windows = CreateToolWindows(
        {m_state, *m_main, *m_port, m_log, m_pids, m_settings.Path(), [this] { m_main->Save_Set(); }, m_main.get()});
    m_main->AttachToolWindows(m_windows.Set());
    // The tool windows now exist, so their sinks are filled in and handed to the decoder again.
    // dynamic_cast yields null for a window that does not implement the view.
    sinks.csv = m_windows.Set().csvSink;
    sinks.bootInfo = dynamic_cast<link::BootInfoView*>(m_windows.Set().binup);
    sinks.offsets = dynamic_cast<link::AngleOffsetView*>(m_windows.Set().set);
    m_decoder->SetSinks(sinks);
    m_assembler->SetWaveSink(m_windows.Set().waveSink);
    m_assembler->SetUserFrameDecoder(m_windows.Set().userDecoder);
    // Order matters: CreateLinkWindows makes the session that CreateRelay and ConnectWaveMarkers
    // use, and KeepWindowPlaces tracks windows from all of them.
    CreateLinkWindows();
    CreateRelay();
    ConnectWaveMarkers();
    KeepWindowPlaces();
}

void App::ConnectWaveMarkers()
{
    auto* wave = qobject_cast<views::TForm_wave*>(m_windows.Set().wave);
    auto* set = qobject_cast<fcconfig::TForm_set*>(m_windows.Set().set);
    // Without a wave window, no marker, clock or counter is connected.
    if (wave == nullptr) {
        return;
    }
    LinkSession* session = m_linkSession.get();
    // A record keeps what the received bytes cannot tell again when it is played.
    const auto mark = [wave, session](views::WaveMarkerKind kind, const QString& text) {
        wave->AddMarker(kind, text);
        session->Recorder().AppendMarker(static_cast<uint8_t>(kind), text.toStdString());
    };
    // The wave window has already drawn a user's marker, so here it is only recorded.
    QObject::connect(wave, &views::TForm_wave::userMarkerAdded, wave, [session](const QString& text) {
        session->Recorder().AppendMarker(static_cast<uint8_t>(views::WaveMarkerKind::User), text.toStdString());
    });
    QObject::connect(m_port.get(), &link::SerialPortService::portOpened, wave,
                     [mark] { mark(views::WaveMarkerKind::PortOpened, QString()); });
    QObject::connect(m_port.get(), &link::SerialPortService::portClosed, wave,
                     [mark] { mark(views::WaveMarkerKind::PortClosed, QString()); });
    QObject::connect(m_port.get(), &link::SerialPortService::portLost, wave,
                     [mark] { mark(views::WaveMarkerKind::PortLost, QString()); });
    if (set != nullptr) {
        QObject::connect(set, &fcconfig::TForm_set::calibrationSent, wave,
                         [mark](const QString& caption) { mark(views::WaveMarkerKind::Calibration, caption); });
        // Told on the writer's thread; the marker is placed on this one.
        set->Writer().SetGroupWritten([wave, mark](int group, bool ok, const std::vector<int>& values) {
            // The text holds the group number and the outcome, then the values: a space before
            // every third one and slashes between the rest. Example: values 1, 2, 3, 4 add " 1/2/3
            // 4".
            QString text =
                QStringLiteral("组%1 %2").arg(group).arg(ok ? QStringLiteral("成功") : QStringLiteral("失败"));
            for (size_t k = 0; k < values.size(); ++k) {
                text += QLatin1Char(k % 3 == 0 ? ' ' : '/') + QString::number(values[k]);
            }
            // A queued call runs mark on the wave window's thread.
            QMetaObject::invokeMethod(
                wave, [mark, text] { mark(views::WaveMarkerKind::PidWrite, text); }, Qt::QueuedConnection);
        });
    }
    link::UplinkAssembler* assembler = m_assembler.get();
    wave->SetBadSumCounter([assembler] {
        uint64_t total = 0;
        // Bad checksums are summed over every counter the assembler's health keeps.
        for (const uint64_t n : assembler->Health().badSums) {
            total += n;
        }
        return total;
    });
    // While a record plays, a frame arrives at the record's time (offset so that it goes on from the live
    // clock), and the record's markers come back once the bytes before them have been read.
    auto offsetUs = std::make_shared<int64_t>(0);
    auto liveClock = std::make_shared<QElapsedTimer>();
    liveClock->start();
    wave->SetArrivalClock([session, offsetUs, liveClock]() -> int64_t {
        link::LinkReplaySource* replay = session->Replay();
        if (session->Replaying() && replay != nullptr) {
            return *offsetUs + static_cast<int64_t>(replay->PositionUs());
        }
        return liveClock->nsecsElapsed() / 1000;
    });
    QObject::connect(session, &LinkSession::replayChanged, wave, [wave, session, offsetUs, liveClock](bool playing) {
        if (playing && session->Replay() != nullptr) {
            session->Replay()->SetStopAtMarkers(true);
            *offsetUs = liveClock->nsecsElapsed() / 1000 - static_cast<int64_t>(session->Replay()->PositionUs());
            wave->AddMarker(views::WaveMarkerKind::ReplayStart, QString());
        }
    });
    QObject::connect(m_main.get(), &TForm_main::receivePassed, wave, [wave, session] {
        // Also after the pass that played the last bytes, which ends the replay.
        link::LinkReplaySource* replay = session->Replay();
        if (replay == nullptr) {
            return;
        }
        // Takes every marker now due; kinds the wave window does not know are dropped.
        while (const link::LinkRecordMarker* m = replay->TakeDueMarker()) {
            if (views::ValidWaveMarkerKind(m->kind)) {
                wave->AddMarker(static_cast<views::WaveMarkerKind>(m->kind), QString::fromStdString(m->text));
            }
        }
    });
}

void App::KeepWindowPlaces()
{
    m_places = std::make_unique<WindowPlaces>(m_settings.FilePath(QLatin1String(kWindowPlacesFile)),
                                              [this](const QString& line) { m_main->AppendLogLine(line); });
    if (!m_places->IsReadable()) {
        m_main->AppendLogLine(m_places->ErrorString());
    }
    m_places->SetMainWindow(m_main.get());
    for (QWidget* window : m_windows.All()) {
        m_places->Track(window);
    }
    m_places->Track(m_linkState.get());
    m_places->Track(m_replay.get());
    m_places->Track(m_relayWindow.get());
    // Each window is placed before it is shown, so it opens where it was last.
    m_main->SetBeforeShowingWindow([this](QWidget* window) { m_places->PrepareToShow(window); });
    // Places are saved when the main window closes.
    QObject::connect(m_main.get(), &TForm_main::closed, m_places.get(), &WindowPlaces::SaveShown);
}

void App::CreateLinkWindows()
{
    m_linkSession = std::make_unique<LinkSession>(m_settings.Path(), m_log);
    // Every byte written to the port is also recorded by the session.
    m_port->SetWriteTap(
        [session = m_linkSession.get()](std::span<const uint8_t> bytes) { session->RecordSent(bytes); });
    m_linkState = std::make_unique<TForm_linkstate>(TForm_linkstate::Sources{
        [this]() -> const link::LinkHealth& { return m_assembler->Health(); },
        [this] { return static_cast<uint64_t>(static_cast<uint32_t>(m_state.counters.TxCount.load())); }});
    TForm_replay::Seams seams;
    // For the replay window, the port counts as open when either the local port or the relay's
    // remote link is active.
    seams.portOpen = [this] { return m_port->IsOpen() || (m_relay != nullptr && m_relay->Remote()); };
    seams.showMessage = [this](const QString& text) { QMessageBox::information(m_main.get(), QString(), text); };
    seams.log = [this](const QString& line) { m_main->AppendLogLine(line); };
    m_replay = std::make_unique<TForm_replay>(*m_linkSession, std::move(seams));
    m_main->AttachLinkSession(m_linkSession.get(), m_replay.get(), m_linkState.get());
}

void App::CreateRelay()
{
    m_relay = std::make_unique<net::TelemetryRelay>(
        m_state, [this]() -> const link::LinkHealth& { return m_assembler->Health(); }, m_log, m_settings.Path());
    // The session's reads from the port pass through the relay's tap.
    m_linkSession->SetPortFilter(
        [relay = m_relay.get()](link::ByteSource& port) -> link::ByteSource& { return relay->Tap(port); });
    QObject::connect(m_main.get(), &TForm_main::receivePassed, m_relay.get(), &net::TelemetryRelay::AfterReceivePass);
    QObject::connect(m_relay.get(), &net::TelemetryRelay::remoteChanged, m_linkSession.get(),
                     [this] { m_linkSession->SetRemoteSource(m_relay->Remote() ? m_relay->RemoteSource() : nullptr); });
    net::TForm_relay::Seams seams;
    seams.portBusy = [this] { return m_port->IsOpen() || m_port->IsOpening() || m_linkSession->Replaying(); };
    seams.showMessage = [this](const QString& text) { QMessageBox::information(m_relayWindow.get(), QString(), text); };
    m_relayWindow = std::make_unique<net::TForm_relay>(*m_relay, std::move(seams));
    // The window is placed only while hidden, so a visible relay window is not moved.
    m_linkState->AddRelayButton([this] {
        if (!m_relayWindow->isVisible()) {
            m_places->PrepareToShow(m_relayWindow.get());
        }
        m_relayWindow->show();
        m_relayWindow->raise();
        m_relayWindow->activateWindow();
    });
}

App::~App()
{
    // The write tap and port filter, which point into the session and relay, are cleared before
    // the port closes. The log target is dropped so later lines queue instead of reaching the main
    // window.
    m_port->SetWriteTap({});
    m_linkSession->SetPortFilter({});
    m_linkSession->StopRecording();
    m_log.SetTarget(nullptr);
    m_port->ClosePort();
}

void App::Start()
{
    m_main->show();
    if (m_options.flyWave) {
        m_main->SetOn(FunctionSwitch::FlyWaveShow, true);
    }
    std::vector<QWidget*> windows = m_windows.All();
    // Names are matched against the tool windows and the replay, link state, relay and main
    // windows.
    windows.insert(windows.end(), {m_replay.get(), m_linkState.get(), m_relayWindow.get(), m_main.get()});
    for (const QString& name : m_options.showWindows) {
        const auto shown =
            std::find_if(windows.begin(), windows.end(), [&name](QWidget* w) { return w->objectName() == name; });
        if (shown != windows.end()) {
            m_places->PrepareToShow(*shown);
            (*shown)->show();
            continue;
        }
        // An unknown name logs the list of every available window name, separated by spaces, to
        // both the log and stderr.
        QStringList names;
        for (QWidget* window : windows) {
            names << window->objectName();
        }
        const QString line = QStringLiteral("没有名为%1的窗口。可用的窗口：%2").arg(name, names.join(QLatin1Char(' ')));
        m_main->AppendLogLine(line);
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
    if (!m_options.remoteLink.isEmpty()) {
        QString error;
        // A failed remote link is reported in the log and on stderr, and the program keeps
        // running.
        if (!m_relay->StartRemote(m_options.remoteLink, &error)) {
            m_main->AppendLogLine(error);
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        }
    }
    // The local port is not opened while a remote link supplies the data.
    if (m_options.openPort && !m_relay->Remote()) {
        m_main->OpenPort();
    }
}

}  // namespace telsoren::app
