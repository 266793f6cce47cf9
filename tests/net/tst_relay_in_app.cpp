#include <mosquitto.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "../find_control.h"
#include "../link/link_fakes.h"
#include "../link/pty_pair.h"
#include "app/app.h"
#include "fcsim/sim_runner.h"
#include "link/link_record.h"
#include "mosquitto_broker.h"
#include "net/telemetry_json.h"
#include "platform/ini_file.h"
#include "views/waveform/waveform_window.h"
#include "widgets/attitude_indicator.h"
#include "widgets/text_view.h"

using namespace telsoren;
using telsoren::testing::MosquittoBroker;

namespace {

// Upper bound for every QTRY wait here. The waits return as soon as their condition holds, so this
// only limits how long a failing case hangs.
constexpr int kTimeoutMs = 20000;

// A plain libmosquitto subscriber, so that what the program publishes is read by other code than its own.
class Subscriber {
public:
    // The topic is subscribed from the connect callback, so it is requested on every successful
    // connect (rc 0). Subscribed turns true only on the broker's acknowledgement. All three
    // callbacks run on the network thread that mosquitto_loop_start creates, which is why the flag
    // is atomic and the list is guarded by a mutex. `this` is the callback user data, so the
    // object must stay where it is while the loop runs.
    Subscriber(quint16 port, const std::string& topic) : m_topic(topic)
    {
        mosquitto_lib_init();
        m_mosq = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(m_mosq, [](mosquitto* m, void* self, int rc) {
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->m_topic.c_str(), 0);
            }
        });
        mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<Subscriber*>(self)->m_subscribed = true;
        });
        mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<Subscriber*>(self);
            const auto* p = static_cast<const uint8_t*>(m->payload);
            std::lock_guard lock(s->m_mutex);
            s->m_messages.emplace_back(p, p + m->payloadlen);
        });
        mosquitto_connect(m_mosq, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_mosq);
    }
    // Disconnecting first lets loop_stop with force false wait for the network thread to end by
    // itself. Destroying the handle only after that means no callback can run on a freed handle.
    ~Subscriber()
    {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }
    bool Subscribed() const { return m_subscribed; }
    // Returns a copy taken under the lock, so the caller can index it while the network thread
    // keeps appending.
    std::vector<std::vector<uint8_t>> Messages()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_messages.size();
    }

private:
    std::string m_topic;
    mosquitto* m_mosq = nullptr;
    std::atomic<bool> m_subscribed{false};
    std::mutex m_mutex;
    // One entry per received message payload, in arrival order.
    std::vector<std::vector<uint8_t>> m_messages;
};

// The simulator on a pty in a thread of its own, stopped at the end.
class Simulator {
public:
    // The runner gets a fixed set of rates, no user frames and no drain time. The thread starts
    // only when Open on the pty path succeeds. When it fails, IsOpen reports false and no thread
    // exists.
    explicit Simulator(const QString& path)
    {
        fcsim::SimConfig config;
        config.rates = {100, 50, 20, 10, 5, 20, 1};
        config.userFrames.clear();
        fcsim::RunOptions run;
        run.drainMillis = 0;
        m_runner = std::make_unique<fcsim::SimRunner>(config, run);
        std::string why;
        m_open = m_runner->Open(path.toStdString(), &why);
        if (m_open) {
            // Run keeps going until m_control.stop is set. Its text output is discarded by the
            // empty callback.
            m_thread = std::thread([this] { m_runner->Run(m_control, [](const std::string&) {}); });
        }
    }
    ~Simulator() { Stop(); }
    bool IsOpen() const { return m_open; }
    // Sets the stop flag and then waits for the thread. A second call, such as the destructor's
    // after an explicit Stop, finds the thread no longer joinable and does nothing more.
    void Stop()
    {
        m_control.stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

private:
    // The destructor joins the thread before any member is destroyed, so the runner outlives its
    // Run call.
    std::unique_ptr<fcsim::SimRunner> m_runner;
    fcsim::RunControl m_control;
    std::thread m_thread;
    bool m_open = false;
};

// Returns the whole text of the main window's log view, so counts of a line cover everything
// logged so far.
QString Log(app::App& program)
{
    return program.MainWindow().findChild<widgets::TextView*>(QStringLiteral("redt_log"))->ToPlainText();
}

// Looks up a child of the given window by object name. It is used for the relay, terminal and
// state windows as well as the main window.
template <typename T>
T* Control(QWidget& window, const char* name)
{
    return telsoren::testing::FindControl<T>(window, QLatin1String(name));
}

}  // namespace

class tst_RelayInApp : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void publishedLinkArrivesWholeAndARemoteViewShowsTheSame();
    void brokerLossIsRetriedWithoutHoldingTheWindow();
    void remoteViewRefusesEverySend();
    void udpJsonCarriesTheDecodedValues();

private:
    std::unique_ptr<app::App> Program(const QString& folder, const QString& port = {}, const QString& remote = {});
    // Turns publishing on through the window, to the test's broker, as station "s1".
    void Publish(app::App& program, const QString& password = {});

    // One temporary directory per case, holding each program's settings folder and the simulator's
    // link path.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MosquittoBroker> m_broker;
};

// The case is skipped when mosquitto is not installed. Otherwise a broker must be running before
// the case body starts.
void tst_RelayInApp::init()
{
    if (!MosquittoBroker::Available()) {
        QSKIP("mosquitto is not installed (scripts/deps installs it)");
    }
    m_dir = std::make_unique<QTemporaryDir>();
    m_broker = std::make_unique<MosquittoBroker>();
    QVERIFY(m_broker->Start());
}

// The broker is stopped before the temporary directory is removed.
void tst_RelayInApp::cleanup()
{
    m_broker.reset();
    m_dir.reset();
}

// Each instance gets its own settings folder under m_dir, so a publisher and a viewer never share
// settings files. The port is opened at start only when a port name is given, and a non-empty
// remote URL makes the instance a remote viewer. The message box is replaced by a no-op so no
// dialog can block the test.
std::unique_ptr<app::App> tst_RelayInApp::Program(const QString& folder, const QString& port, const QString& remote)
{
    QDir(m_dir->path()).mkpath(folder);
    app::StartOptions options;
    options.settingsDir = QDir(m_dir->path()).filePath(folder);
    options.edition = 1;
    options.portName = port;
    options.openPort = !port.isEmpty();
    options.flyWave = true;
    options.remoteLink = remote;
    auto program = std::make_unique<app::App>(options);
    program->MainWindow().SetMessageBox([](const QString&) {});
    program->Start();
    program->MainWindow().SetOn(app::FunctionSwitch::Rx2, true);
    return program;
}

// Fills in the relay window's fields and clicks the switch, as a user would. A user name and
// password are entered only when a password is passed.
void tst_RelayInApp::Publish(app::App& program, const QString& password)
{
    QWidget& window = program.RelayWindow();
    Control<QLineEdit>(window, "edt_relay_station")->setText(QStringLiteral("s1"));
    Control<QLineEdit>(window, "edt_relay_host")->setText(QStringLiteral("127.0.0.1"));
    Control<QSpinBox>(window, "spe_relay_port")->setValue(m_broker->Port());
    if (!password.isEmpty()) {
        Control<QLineEdit>(window, "edt_relay_user")->setText(QStringLiteral("pilot"));
        Control<QLineEdit>(window, "edt_relay_password")->setText(password);
    }
    Control<QAbstractButton>(window, "swc_relay")->click();
    // Publishing is checked right after the click. The connected state arrives later, and callers
    // wait for it through PublishStatus.
    QVERIFY(program.Relay().Publishing());
}

void tst_RelayInApp::publishedLinkArrivesWholeAndARemoteViewShowsTheSame()
{
    // The URL names the test broker's port and the station topic. The subscriber below listens on
    // the same topic plus "/link/rx".
    const QString url = QStringLiteral("mqtt://127.0.0.1:%1/telsoren/s1").arg(m_broker->Port());
    // The watchers are there before the first byte, so that they see the stream from its start.
    Subscriber subscriber(m_broker->Port(), "telsoren/s1/link/rx");
    auto viewer = Program(QStringLiteral("viewer"), {}, url);
    QVERIFY(viewer->Relay().Remote());
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.Subscribed(), kTimeoutMs);
    // The viewer must be connected before the publisher produces anything, or it would miss the
    // start of the stream.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->Relay().RemoteStatus().state, net::RelayState::Connected, kTimeoutMs);

    auto publisher = Program(QStringLiteral("publisher"));
    Publish(*publisher);
    QTRY_COMPARE_WITH_TIMEOUT(publisher->Relay().PublishStatus().state, net::RelayState::Connected, kTimeoutMs);
    // The record of the link is what the publisher received, chunk by chunk.
    QVERIFY(publisher->Session().StartRecording(nullptr));

    const QString link = m_dir->filePath(QStringLiteral("fc"));
    Simulator simulator(link);
    QVERIFY(simulator.IsOpen());
    publisher->MainWindow().findChild<QComboBox*>(QStringLiteral("cbb_comname"))->setEditText(link);
    publisher->MainWindow().OpenPort();
    // Waits until more than 20000 bytes have been received, then stops the simulator so the count
    // stops growing.
    QTRY_VERIFY_WITH_TIMEOUT(publisher->State().counters.RxCount.load() > 20000, kTimeoutMs);
    simulator.Stop();
    // Everything read has gone out and come in again.
    const auto rx = [](app::App& p) { return p.State().counters.RxCount.load(); };
    // Equal counts, with nothing left waiting on the port, mean that the publisher has read
    // everything and the viewer has received all of it through the broker.
    QTRY_VERIFY_WITH_TIMEOUT(
        rx(*publisher) > 0 && rx(*viewer) == rx(*publisher) && publisher->Port().BytesWaiting() == 0, kTimeoutMs);
    publisher->Session().StopRecording();
    // The record file is read only after the one recordingSaved signal has arrived.
    QSignalSpy saved(&publisher->Session(), &app::LinkSession::recordingSaved);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, kTimeoutMs);

    link::LinkRecord record;
    std::string why;
    QVERIFY2(link::ReadLinkRecordFile(publisher->Session().RecordPath().toStdString(), record, &why), why.c_str());
    std::vector<std::vector<uint8_t>> recorded;
    // Keeps only received chunks. Each is a slice of record.bytes at its offset and size, in
    // record order.
    for (const link::LinkRecordChunk& chunk : record.chunks) {
        if (chunk.direction == link::LinkDirection::Received) {
            recorded.emplace_back(record.bytes.begin() + chunk.offset,
                                  record.bytes.begin() + chunk.offset + chunk.size);
        }
    }
    // One MQTT message is expected per received chunk, so the counts must match exactly.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.Count(), recorded.size(), kTimeoutMs);
    const auto messages = subscriber.Messages();
    // Message i is decoded and compared with chunk i, which checks the order as well as the
    // content.
    for (size_t i = 0; i < recorded.size(); ++i) {
        const auto chunk = net::DecodeLinkChunk(messages[i]);
        QVERIFY(chunk.has_value());
        QVERIFY2(std::equal(chunk->bytes.begin(), chunk->bytes.end(), recorded[i].begin(), recorded[i].end()),
                 qPrintable(QStringLiteral("chunk %1").arg(i)));
    }

    // The viewer decoded the same frames: the same readouts and the same waveform points.
    const link::TelemetryState& a = publisher->State().telemetry;
    const link::TelemetryState& b = viewer->State().telemetry;
    // Exact comparisons, since both sides decoded identical bytes.
    QCOMPARE(b.ANGLE_X, a.ANGLE_X);
    QCOMPARE(b.ANGLE_Y, a.ANGLE_Y);
    QCOMPARE(b.ANGLE_Z, a.ANGLE_Z);
    QCOMPARE(b.ALT_PRS, a.ALT_PRS);
    QCOMPARE(b.Gps_Data.Latitude, a.Gps_Data.Latitude);
    QCOMPARE(b.VOTAGE1, a.VOTAGE1);
    QCOMPARE(b.MOTO_PWM_1, a.MOTO_PWM_1);
    // The attitude indicator in each instance's state window exposes roll, pitch and course as
    // properties, and these must match.
    auto* publisherHorizon = Control<QWidget>(*publisher->Windows().Set().state, "AbVCInd");
    auto* viewerHorizon = Control<QWidget>(*viewer->Windows().Set().state, "AbVCInd");
    for (const char* property : {"roll", "pitch", "course"}) {
        QCOMPARE(viewerHorizon->property(property), publisherHorizon->property(property));
    }
    auto* waveA = qobject_cast<views::TForm_wave*>(publisher->Windows().Set().wave);
    auto* waveB = qobject_cast<views::TForm_wave*>(viewer->Windows().Set().wave);
    QVERIFY(waveA != nullptr && waveB != nullptr);
    // Channels 1 to 3 must each have more than 100 points, identical in number and in every X and
    // Y value.
    for (int channel = 1; channel <= 3; ++channel) {
        const auto& sa = waveA->Series(channel);
        const auto& sb = waveB->Series(channel);
        QVERIFY(sa.Size() > 100);
        QCOMPARE(sb.Size(), sa.Size());
        for (size_t i = 0; i < sa.Size(); ++i) {
            QCOMPARE(sb.X(i), sa.X(i));
            QCOMPARE(sb.Y(i), sa.Y(i));
        }
    }
}

void tst_RelayInApp::brokerLossIsRetriedWithoutHoldingTheWindow()
{
    const QString password = QStringLiteral("s3cret-Pa55");
    auto publisher = Program(QStringLiteral("publisher"));
    Publish(*publisher, password);
    QTRY_COMPARE_WITH_TIMEOUT(publisher->Relay().PublishStatus().state, net::RelayState::Connected, kTimeoutMs);
    const QString link = m_dir->filePath(QStringLiteral("fc"));
    Simulator simulator(link);
    QVERIFY(simulator.IsOpen());
    publisher->MainWindow().findChild<QComboBox*>(QStringLiteral("cbb_comname"))->setEditText(link);
    publisher->MainWindow().OpenPort();
    // More than 100 messages sent means publishing is well under way before the broker goes away.
    QTRY_VERIFY_WITH_TIMEOUT(publisher->Relay().PublishStatus().sent > 100, kTimeoutMs);

    // The longest gap between ticks of a 5 ms timer on the window's thread.
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    // The 5 ms timer runs on the window's thread, so any blocking wait for the network during
    // retries would show up as a long gap between ticks.
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, this, [&] {
        const qint64 now = clock.elapsed();
        // The first tick only records its time, because there is no earlier tick to measure from.
        if (last >= 0) {
            longest = std::max(longest, now - last);
        }
        last = now;
    });
    clock.start();
    ticker.start();

    // Killing the broker must move the state to Retrying, and messages produced meanwhile must be
    // counted as dropped rather than queued without limit.
    m_broker->Kill();
    QTRY_COMPARE_WITH_TIMEOUT(publisher->Relay().PublishStatus().state, net::RelayState::Retrying, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(publisher->Relay().PublishStatus().dropped > 50, kTimeoutMs);
    // Snapshot of sent, so the growth after reconnecting can be checked.
    const uint64_t sentBefore = publisher->Relay().PublishStatus().sent;
    QVERIFY(Log(*publisher).contains(QStringLiteral("将自动重试")));
    QVERIFY(m_broker->Start());
    // The subscriber joins after the restart, on a wildcard under the station topic, and the port
    // is read again from the broker.
    Subscriber subscriber(m_broker->Port(), "telsoren/s1/#");
    QTRY_COMPARE_WITH_TIMEOUT(publisher->Relay().PublishStatus().state, net::RelayState::Connected, kTimeoutMs);
    // Sending must resume past the snapshot, and the subscriber must actually receive messages.
    QTRY_VERIFY_WITH_TIMEOUT(publisher->Relay().PublishStatus().sent > sentBefore + 50, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.Count() > 20, kTimeoutMs);
    ticker.stop();
    qInfo("longest gap between 5 ms ticks while the broker was away: %lld ms", longest);
    // Generous for a loaded machine: a wait on the network would show as seconds.
    QVERIFY2(longest < 250, qPrintable(QStringLiteral("longest gap %1 ms").arg(longest)));
    // The retry notice appears exactly once for the whole outage, however many reconnect attempts
    // were made.
    QCOMPARE(Log(*publisher).count(QStringLiteral("将自动重试")), 1);

    // The window shows how it fares, and the password stays out of the log.
    publisher->RelayWindow().Refresh();
    QCOMPARE(Control<QLabel>(publisher->RelayWindow(), "lbl_relay_state")->text(), QStringLiteral("已连接"));
    QVERIFY(Control<QLabel>(publisher->RelayWindow(), "lbl_relay_dropped")->text().toULongLong() > 50);
    // The password entered in Publish must never appear in the log, while the notice that
    // forwarding is on must.
    QVERIFY(!Log(*publisher).contains(password));
    QVERIFY(Log(*publisher).contains(QStringLiteral("数据转发已开启")));
}

void tst_RelayInApp::remoteViewRefusesEverySend()
{
    const QString url = QStringLiteral("mqtt://127.0.0.1:%1/telsoren/s1").arg(m_broker->Port());
    auto viewer = Program(QStringLiteral("viewer"), {}, url);
    QVERIFY(viewer->Relay().Remote());
    auto* open = viewer->MainWindow().findChild<QAbstractButton*>(QStringLiteral("btn_comopen"));
    // In a remote view the port-open button is disabled and relabelled.
    QVERIFY(!open->isEnabled());
    QCOMPARE(open->text(), QStringLiteral("远程查看"));

    const QString refusal = QStringLiteral("远程查看中：只接收，不向飞控发送任何数据");
    const std::vector<uint8_t> rc(20, 0x55);
    struct Path {
        const char* name;
        std::function<bool()> send;
    };
    link::SerialPortService& port = viewer->Port();
    auto* terminal = viewer->Windows().Set().rx1;
    // Four send paths: the terminal's send button, SendText, SendBytes and WritePlain. The button
    // path returns false because a click reports nothing itself.
    const std::vector<Path> paths = {
        {"terminal",
         [&] {
             Control<QAbstractButton>(*terminal, "btn_commtx1")->click();
             return false;
         }},
        {"text", [&] { return port.SendText("AA AF", true); }},
        {"firmware block", [&] { return port.SendBytes(rc); }},
        {"rc and pid frames", [&] { return port.WritePlain(rc); }},
    };
    // Each path is tried until the refusal count rises above its own starting count, since the log
    // limits how often the refusal is written.
    for (const Path& path : paths) {
        // The log says it at most once a second: each path is tried until its own line is there.
        const int before = Log(*viewer).count(refusal);
        bool sent = false;
        // Once a send reports success, sent stays true and the path is not called again. Only the
        // log count decides when the wait ends, and the check below then requires that no send
        // succeeded.
        QTRY_VERIFY2_WITH_TIMEOUT((sent = sent || path.send(), Log(*viewer).count(refusal) > before), path.name,
                                  kTimeoutMs);
        QVERIFY2(!sent, path.name);
    }
    // No byte was counted as transmitted on any path.
    QCOMPARE(viewer->State().counters.TxCount.load(), 0);

    // Ending the view unlocks the port and lets sends through to it again.
    Control<QAbstractButton>(viewer->RelayWindow(), "btn_relay_remote")->click();
    QVERIFY(!viewer->Relay().Remote());
    QVERIFY(open->isEnabled());
    const int refusals = Log(*viewer).count(refusal);
    QVERIFY(!port.SendText("AA", true));  // closed, not refused
    // Lets any queued log write happen before the refusal count is compared.
    QCoreApplication::processEvents();
    QCOMPARE(Log(*viewer).count(refusal), refusals);
}

void tst_RelayInApp::udpJsonCarriesTheDecodedValues()
{
    QUdpSocket listener;
    // Binding to port 0 gets a free port, which is then entered in the relay window as the UDP
    // target.
    QVERIFY(listener.bind(QHostAddress::LocalHost, 0));
    link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    // The pty's slave side is the port name, so the program opens it at start.
    auto program = Program(QStringLiteral("udp"), pty.SlaveName());
    QTRY_VERIFY_WITH_TIMEOUT(program->Port().IsOpen(), kTimeoutMs);
    QWidget& window = program->RelayWindow();
    // Only UDP output is enabled, and btn_relay_apply applies it. Publishing is then expected to
    // be on without any broker settings.
    Control<QAbstractButton>(window, "chk_relay_udp")->setChecked(true);
    Control<QSpinBox>(window, "spe_relay_udpport")->setValue(listener.localPort());
    Control<QAbstractButton>(window, "btn_relay_apply")->click();
    QVERIFY(program->Relay().Publishing());

    // Roll -12.34, pitch 5.67, yaw 90.00, ultrasonic 1.234 m, baro 56.78 m, armed; then 12.6 V, 11.1 V, 3.3 V.
    const QByteArray status = link::testing::UplinkFrameBytes(0x01, QByteArray::fromHex("FB2E0237232804D20000162EA1"));
    const QByteArray voltages = link::testing::UplinkFrameBytes(0x05, QByteArray::fromHex("04EC0456014A"));
    // Both frames go to the slave side in one write.
    QVERIFY(pty.WriteToSlave(status + voltages));

    QJsonObject attitude;
    QJsonObject volts;
    // Each try drains every pending datagram, keeping the latest one that has an attitude object
    // and the latest that has a voltages object. The wait ends when both have been seen.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (listener.hasPendingDatagrams()) {
                QByteArray datagram(int(listener.pendingDatagramSize()), 0);
                listener.readDatagram(datagram.data(), datagram.size());
                const QJsonObject o = QJsonDocument::fromJson(datagram).object();
                if (o.contains(QStringLiteral("attitude"))) {
                    attitude = o;
                }
                if (o.contains(QStringLiteral("voltages"))) {
                    volts = o;
                }
            }
            return !attitude.isEmpty() && !volts.isEmpty();
        }(),
        kTimeoutMs);
    const link::TelemetryState& t = program->State().telemetry;
    // The decoded values must match the values named in the comment on the frames, and the JSON
    // must carry the same floats.
    QCOMPARE(t.ANGLE_X, -12.34f);
    const QJsonObject a = attitude[QStringLiteral("attitude")].toObject();
    QCOMPARE(float(a["roll"].toDouble()), t.ANGLE_X);
    QCOMPARE(float(a["pitch"].toDouble()), t.ANGLE_Y);
    QCOMPARE(float(a["yaw"].toDouble()), t.ANGLE_Z);
    QCOMPARE(float(a["alt_csb"].toDouble()), t.ALT_CSB);
    QCOMPARE(float(a["alt_prs"].toDouble()), t.ALT_PRS);
    QCOMPARE(a["armed"].toBool(), t.FLY_ARMED);
    // This case never sets a station, so the datagrams carry the default name.
    QCOMPARE(attitude["station"].toString(), QStringLiteral("station1"));
    // t is seconds since the epoch and must be within a minute of now.
    QVERIFY(std::abs(attitude["t"].toDouble() - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 60);
    const QJsonObject v = volts[QStringLiteral("voltages")].toObject();
    QCOMPARE(float(v["v1"].toDouble()), t.VOTAGE1);
    QCOMPARE(float(v["v2"].toDouble()), t.VOTAGE2);
    QCOMPARE(t.VOTAGE1, 12.6f);

    // Off by default, and kept in a file of its own.
    const platform::IniFile ini(QDir(m_dir->path()).filePath(QStringLiteral("udp/RELAY.INI")));
    // The UDP send key is saved as true in RELAY.INI. The broker publish key reads false even with
    // a default of true, so it was written as off.
    QVERIFY(ini.ReadBool(QStringLiteral("UDP"), QStringLiteral("发送"), false));
    QVERIFY(!ini.ReadBool(QStringLiteral("代理"), QStringLiteral("发布"), true));
    // The port is closed before the program and the pty are destroyed.
    program->Port().ClosePort();
}

QTEST_MAIN(tst_RelayInApp)
#include "tst_relay_in_app.moc"
