// A flight controller's serial port, opened by name through the program's serial service, on whatever
// platform the test runs: telemetry read through it decodes cleanly, and a request written through it is
// answered. The port is TELSOREN_TEST_PORT when set (under Wine, the COM port that scripts/windows maps to
// the simulator's pseudo-terminal); otherwise, where there are pseudo-terminals, the simulator runs here.
#include <QtTest>
#include <memory>
#include <string>
#include <thread>

#include "link/downlink_frames.h"
#include "link/serial_port_service.h"
#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "link/uplink_codes.h"

#ifdef Q_OS_UNIX
#include <QTemporaryDir>

#include "fcsim/sim_runner.h"
#endif

using namespace telsoren;
using WritePath = link::SerialPortService::WritePath;
Q_DECLARE_METATYPE(WritePath)

namespace {

class NullLog : public link::LogSink {
public:
    void AppendLogLine(std::string_view) override {}
};

uint64_t Sum(const std::array<uint64_t, 256>& counts)
{
    uint64_t total = 0;
    for (uint64_t n : counts) {
        total += n;
    }
    return total;
}

constexpr uint8_t kStatusCode = link::CodeByte(link::UplinkCode::Status);
constexpr uint8_t kFirstPidCode = link::CodeByte(link::UplinkCode::FirstPidGroup);
constexpr uint8_t kLastPidCode = link::CodeByte(link::UplinkCode::LastPidGroup);

}  // namespace

class tst_PortTelemetry : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void telemetryDecodes_data();
    void telemetryDecodes();
    void requestIsAnswered_data();
    void requestIsAnswered();

private:
    // Opens the port with the given write path and starts polling it as the main window's receive tick does.
    void OpenPort(WritePath path);
    void Tick() { m_assembler->ReceivePoll(*m_service, m_options); }

    QString m_portName;
    std::unique_ptr<link::LinkState> m_state;
    NullLog m_log;
    std::unique_ptr<link::StandardDecoder> m_decoder;
    std::unique_ptr<link::UplinkAssembler> m_assembler;
    std::unique_ptr<link::SerialPortService> m_service;
    link::ReceiveOptions m_options;
#ifdef Q_OS_UNIX
    QTemporaryDir m_dir;
    std::unique_ptr<fcsim::SimRunner> m_runner;
    fcsim::RunControl m_control;
    std::thread m_simThread;
#endif
};

void tst_PortTelemetry::init()
{
    m_portName = qEnvironmentVariable("TELSOREN_TEST_PORT");
#ifdef Q_OS_UNIX
    if (m_portName.isEmpty()) {
        m_control.stop = false;
        m_runner = std::make_unique<fcsim::SimRunner>(fcsim::SimConfig{}, fcsim::RunOptions{});
        std::string error;
        const std::string link = m_dir.filePath("fc").toStdString();
        QVERIFY2(m_runner->Open(link, &error), error.c_str());
        m_simThread = std::thread([this] { m_runner->Run(m_control, [](const std::string&) {}); });
        m_portName = QString::fromStdString(link);
    }
#endif
    if (m_portName.isEmpty()) {
        QSKIP("no port: set TELSOREN_TEST_PORT to a port a simulator is writing to");
    }
    m_state = std::make_unique<link::LinkState>();
    m_decoder = std::make_unique<link::StandardDecoder>(*m_state, link::StandardDecoderSinks{});
    m_assembler = std::make_unique<link::UplinkAssembler>(*m_state, *m_decoder);
    m_options = {};
}

void tst_PortTelemetry::cleanup()
{
    if (m_service) {
        m_service->ClosePort();
        QTRY_VERIFY(!m_service->IsOpen());
    }
    m_service.reset();
    m_assembler.reset();
    m_decoder.reset();
    m_state.reset();
#ifdef Q_OS_UNIX
    m_control.stop = true;
    if (m_simThread.joinable()) {
        m_simThread.join();
    }
    m_runner.reset();
#endif
}

void tst_PortTelemetry::OpenPort(WritePath path)
{
    m_service = std::make_unique<link::SerialPortService>(*m_state, m_log, nullptr, path);
    QVERIFY(m_service->OpenPort(m_portName, "500000"));
    QTRY_VERIFY_WITH_TIMEOUT(m_service->IsOpen() || !m_service->IsOpening(), 10000);
    QVERIFY2(m_service->IsOpen(), qPrintable(m_portName + " did not open"));
}

void tst_PortTelemetry::telemetryDecodes_data()
{
    QTest::addColumn<WritePath>("path");
    QTest::addRow("Qt port writer") << WritePath::Portable;
    QTest::addRow("the platform's writer") << WritePath::Native;
}

// Seconds of telemetry arrive whole: every kind of status frame, none with a bad sum, nothing given up
// as noise once the first frame is found, and the attitude decoded into the ranges it has.
void tst_PortTelemetry::telemetryDecodes()
{
    QFETCH(WritePath, path);
    OpenPort(path);
    if (QTest::currentTestFailed()) {
        return;
    }
    const link::LinkHealth& health = m_assembler->Health();
    QTRY_VERIFY_WITH_TIMEOUT((Tick(), health.frames[kStatusCode] >= 100), 30000);
    QCOMPARE(Sum(health.badSums), uint64_t{0});
    QVERIFY(Sum(health.frames) > health.frames[kStatusCode]);
    QVERIFY(health.receivedBytes > 100 * 10);
    // The stream may be joined in the middle of a frame; past that nothing is thrown away.
    QVERIFY2(health.rejectedBytes < 64, qPrintable(QString::number(health.rejectedBytes)));
    const auto& t = m_state->telemetry;
    QVERIFY2(std::abs(t.ANGLE_X) <= 180 && std::abs(t.ANGLE_Y) <= 180 && std::abs(t.ANGLE_Z) <= 360,
             qPrintable(QString("%1 %2 %3").arg(t.ANGLE_X).arg(t.ANGLE_Y).arg(t.ANGLE_Z)));
}

void tst_PortTelemetry::requestIsAnswered_data() { telemetryDecodes_data(); }

// A read request written through the port reaches the controller, which answers with its six PID frames.
void tst_PortTelemetry::requestIsAnswered()
{
    QFETCH(WritePath, path);
    OpenPort(path);
    if (QTest::currentTestFailed()) {
        return;
    }
    const link::LinkHealth& health = m_assembler->Health();
    QTRY_VERIFY_WITH_TIMEOUT((Tick(), health.frames[kStatusCode] > 0), 30000);
    for (int code = kFirstPidCode; code <= kLastPidCode; ++code) {
        QCOMPARE(health.frames[code], uint64_t{0});
    }
    const auto request = link::BuildCommandFrame(link::DownlinkCode::Read, link::CodeByte(link::ReadRequest::AllPid));
    QVERIFY(m_service->WritePlain(request));
    auto answered = [&] {
        Tick();
        for (int code = kFirstPidCode; code <= kLastPidCode; ++code) {
            if (health.frames[code] == 0) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(answered(), 30000);
    QCOMPARE(Sum(health.badSums), uint64_t{0});
}

QTEST_MAIN(tst_PortTelemetry)
#include "tst_port_telemetry.moc"
