/*
 * End-to-end tests of the link between the flight-controller simulator and the ground station's
 * receive path. init builds the ground-station side (link state, PID table, standard decoder,
 * uplink assembler and serial port service) with a Receiver standing in for the windows.
 * StartSimulator opens the simulator behind m_linkPath, opens the port, and runs the simulator on
 * its own thread, while SentFrames keeps every frame it writes. Tick runs one receive pass and
 * collects the frame dump, and the tests compare what arrived with what was sent. The last two
 * tests run the simulator as a separate program instead.
 */
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <mutex>
#include <thread>

#include "fcsim/sim_runner.h"
#include "link/crc16_arc.h"
#include "link/downlink_frames.h"
#include "link/link_record.h"
#include "link/pid_table.h"
#include "link/serial_port_service.h"
#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "uplink_reader.h"

using namespace telsoren;
using fcsim_test::Frame;
using fcsim_test::I16;
using fcsim_test::I32;
using fcsim_test::U16;

namespace {

// One waveform point as AppendWavePoint received it: the sample index x and the value y.
struct WavePoint {
    int32_t x;
    float y;
};

// The parts of the main window the receive path reaches: the waveform series, the user-frame decoder
// and the log, each recording what it got.
class Receiver : public link::WaveSink, public link::UserFrameDecoder, public link::LogSink, public link::BootInfoView {
public:
    // Points per channel in arrival order. The decoded-values check walks each list in step with
    // the frames that were sent.
    std::map<int, std::vector<WavePoint>> points;
    QString boardInfo;
    QString bootInfo;
    void SetBoardInfo(std::string_view caption) override
    {
        boardInfo = QString::fromUtf8(caption.data(), qsizetype(caption.size()));
    }
    void SetBootInfo(std::string_view caption) override
    {
        bootInfo = QString::fromUtf8(caption.data(), qsizetype(caption.size()));
    }
    // The bytes of each user frame the assembler handed over, in order.
    std::vector<std::vector<uint8_t>> userFrames;
    QStringList log;

    void AppendWavePoint(int channel, int32_t x, float y) override { points[channel].push_back({x, y}); }
    void DecodeUserFrame(uint8_t, std::span<const uint8_t> frame, const link::ReceiveOptions&) override
    {
        userFrames.emplace_back(frame.begin(), frame.end());
    }
    void AppendLogLine(std::string_view line) override
    {
        log << QString::fromUtf8(line.data(), qsizetype(line.size()));
    }
};

// Frames the simulator sent, collected on its thread.
class SentFrames {
public:
    // Called on the simulator's thread through the frame observer, while Good reads on the test
    // thread; the mutex guards m_frames between them.
    void Add(std::span<const uint8_t> frame)
    {
        std::lock_guard lock(m_mutex);
        m_frames.emplace_back(frame.begin(), frame.end());
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_frames.clear();
    }
    // Keeps an entry only when it splits into exactly one frame with a good sum. A write with
    // noise, a bad sum or several frames is dropped. Sending order is kept.
    std::vector<Frame> Good() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Frame> good;
        for (const auto& bytes : m_frames) {
            const auto split = fcsim_test::SplitUplink(bytes);
            if (split.frames.size() == 1 && split.frames[0].sumOk) {
                good.push_back(split.frames[0]);
            }
        }
        return good;
    }

private:
    // Declared mutable so that the const Good can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_frames;
};

// The dump of every dispatched standard frame ("功能帧显示"), back to bytes.
std::vector<std::vector<uint8_t>> DumpedFrames(const std::string& rx2)
{
    // Each nonempty line of the dump is one frame in hex, possibly with spaces. The spaces are
    // stripped and the hex is turned back into bytes, so "0A 1B" becomes {0x0A, 0x1B}.
    std::vector<std::vector<uint8_t>> frames;
    for (const QByteArray& line : QByteArray::fromStdString(rx2).split('\n')) {
        const QByteArray hex = line.trimmed().replace(" ", "");
        if (!hex.isEmpty()) {
            const QByteArray raw = QByteArray::fromHex(hex);
            frames.emplace_back(raw.begin(), raw.end());
        }
    }
    return frames;
}

// Hands its bytes to one receive pass.
class BytesOnce : public link::ByteSource {
public:
    // Holds a reference to the vector, so the vector must outlive the source.
    explicit BytesOnce(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    bool IsOpen() const override { return true; }
    // Offers all the bytes until the first Read and zero after it, so one receive pass sees the
    // buffer at most once.
    int BytesWaiting() override { return m_done ? 0 : int(m_bytes.size()); }
    int Read(uint8_t* dest, int count) override
    {
        // Copies up to count bytes from the start of the buffer and marks the source done.
        const int n = std::min(count, BytesWaiting());
        std::copy_n(m_bytes.data(), n, dest);
        m_done = true;
        return n;
    }

private:
    const std::vector<uint8_t>& m_bytes;
    bool m_done = false;
};

// Checks an absolute tolerance, inclusive of the bound: Near(2.0, 2.5, 0.5) holds.
bool Near(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance; }

}  // namespace

class tst_FcsimLink : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyKindArrivesDecoded_data();
    void everyKindArrivesDecoded();
    void pidReadWriteAndCommands();
    void bootLoaderExchange();
    void programOverItsLink();
    void programReplaysARecord();

private:
    // One pass of the main window's 20 ms receive tick.
    void Tick();
    // Ticks until pred holds or the time runs out.
    template <typename Pred>
    bool TickUntil(Pred pred, int ms);
    // Opens the simulator's pty, then the port, then starts the simulator thread. A failed step is
    // recorded through QVERIFY.
    void StartSimulator(const fcsim::SimConfig& config);
    // Joins only when a thread was started, so a second call after a stop does no more than set
    // the flag.
    void StopSimulator();

    // One temporary folder for the whole test object, so every test reuses the same m_linkPath
    // inside it.
    QTemporaryDir m_dir;
    std::string m_linkPath;
    // Declared before the decoder, assembler and port service, which hold references to it, so it
    // is destroyed after them.
    std::unique_ptr<link::LinkState> m_state;
    std::unique_ptr<link::PidTable> m_pids;
    std::unique_ptr<Receiver> m_receiver;
    std::unique_ptr<link::StandardDecoder> m_decoder;
    std::unique_ptr<link::UplinkAssembler> m_assembler;
    std::unique_ptr<link::SerialPortService> m_port;
    link::ReceiveOptions m_options;
    // The frame dump text from every Tick of the current test, appended in order.
    std::string m_dump;

    std::unique_ptr<fcsim::SimRunner> m_runner;
    // The simulator thread reads stop. init clears it and StopSimulator sets it.
    fcsim::RunControl m_control;
    std::thread m_thread;
    SentFrames m_sent;
};

void tst_FcsimLink::init()
{
    m_linkPath = m_dir.filePath("fc").toStdString();
    m_state = std::make_unique<link::LinkState>();
    // A sample staged at index 0 is never drawn; start at 1 so every frame makes a point.
    m_state->WaveSampleIndex = 1;
    m_pids = std::make_unique<link::PidTable>();
    m_receiver = std::make_unique<Receiver>();
    // The decoder is built first without a sender because the port service is constructed after
    // it. Once the port exists, the sinks are replaced with a copy that adds the port as sender.
    link::StandardDecoderSinks sinks;
    sinks.pids = m_pids.get();
    sinks.log = m_receiver.get();
    sinks.bootInfo = m_receiver.get();
    m_decoder = std::make_unique<link::StandardDecoder>(*m_state, sinks);
    m_assembler = std::make_unique<link::UplinkAssembler>(*m_state, *m_decoder);
    m_assembler->SetWaveSink(m_receiver.get());
    m_assembler->SetUserFrameDecoder(m_receiver.get());
    m_port = std::make_unique<link::SerialPortService>(*m_state, *m_receiver);
    m_decoder->SetSinks([&] {
        link::StandardDecoderSinks withSender = sinks;
        withSender.sender = m_port.get();
        return withSender;
    }());
    // Options are reset for each test. dumpFrames is what fills pending.Rx2Text, which Tick
    // collects into m_dump.
    m_options = {};
    m_options.basicReceive = false;
    m_options.dumpFrames = true;
    m_options.flyWaveShow = true;
    m_dump.clear();
    m_sent.Clear();
    // Cleared so that a simulator thread started in this test runs until StopSimulator is called.
    m_control.stop = false;
}

void tst_FcsimLink::cleanup()
{
    // The simulator thread is stopped first, before the port it talks to is closed and the runner
    // it runs is destroyed.
    StopSimulator();
    if (m_port) {
        m_port->ClosePort();
    }
    m_port.reset();
    m_runner.reset();
}

void tst_FcsimLink::Tick()
{
    // One pass reads what the port holds. The dump text it produced is moved into m_dump and
    // cleared, so the next pass appends only new frames.
    m_assembler->ReceivePoll(*m_port, m_options);
    m_dump += m_state->pending.Rx2Text;
    m_state->pending.Rx2Text.clear();
}

template <typename Pred>
bool tst_FcsimLink::TickUntil(Pred pred, int ms)
{
    QElapsedTimer timer;
    timer.start();
    // pred is checked before any wait, so a condition that already holds costs no tick. Otherwise
    // the loop waits 20 ms, ticks and checks again, and gives up once more than ms milliseconds
    // have passed.
    while (!pred()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QTest::qWait(20);
        Tick();
    }
    return true;
}

void tst_FcsimLink::StartSimulator(const fcsim::SimConfig& config)
{
    fcsim::RunOptions options;
    m_runner = std::make_unique<fcsim::SimRunner>(config, options);
    std::string error;
    QVERIFY2(m_runner->Open(m_linkPath, &error), error.c_str());
    // The observer runs on the simulator's thread, so frames go into the locked SentFrames.
    m_runner->Simulator().SetFrameObserver([this](std::span<const uint8_t> f) { m_sent.Add(f); });
    // The port is open before the simulator starts talking, so the service's drain at opening loses nothing.
    QVERIFY(m_port->OpenPort(QString::fromStdString(m_linkPath), "500000"));
    QTRY_VERIFY(m_port->IsOpen());
    // Run returns once m_control.stop is set. Its message callback discards the simulator's
    // output.
    m_thread = std::thread([this] { m_runner->Run(m_control, [](const std::string&) {}); });
}

void tst_FcsimLink::StopSimulator()
{
    // The flag is set before the join, because the thread only ends when Run sees it.
    m_control.stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void tst_FcsimLink::everyKindArrivesDecoded_data()
{
    // The rows are the design rate, ten times the design rate, and the design rate with noise and
    // bad sums injected.
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("noise");
    QTest::addColumn<double>("badSum");
    QTest::addRow("design rate") << 1.0 << 0.0 << 0.0;
    QTest::addRow("ten times the design rate") << 10.0 << 0.0 << 0.0;
    QTest::addRow("noise and bad sums") << 1.0 << 0.2 << 0.05;
}

// Every frame the simulator sends with a good sum is dispatched once, in order, byte for byte, and its
// values land where the ground station shows them; frames with a bad sum never do.
void tst_FcsimLink::everyKindArrivesDecoded()
{
    QFETCH(double, factor);
    QFETCH(double, noise);
    QFETCH(double, badSum);
    fcsim::SimConfig config;
    config.rates.factor = factor;
    // Set explicitly for every row, because each kind from 1 to 6 must reach more than 10 good
    // frames within 1.2 s.
    config.rates.gps = 25;
    config.rates.voltages = 25;
    config.faults.noise = noise;
    config.faults.badSum = badSum;
    StartSimulator(config);
    QElapsedTimer timer;
    timer.start();
    // Receives for 1.2 s while the simulator sends.
    while (timer.elapsed() < 1200) {
        QTest::qWait(20);
        Tick();
    }
    StopSimulator();
    // No bytes are written after the stop, so bytesWritten is final. Ticking until RxCount equals
    // it ensures every written byte was received before the comparisons.
    const uint64_t written = m_runner->Port().Stats().bytesWritten;
    QVERIFY(TickUntil([&] { return uint64_t(m_state->counters.RxCount.load()) == written; }, 3000));
    Tick();

    const std::vector<Frame> sent = m_sent.Good();
    std::vector<Frame> standard;
    std::vector<std::vector<uint8_t>> user;
    // Codes 0xF1 and above are user frames, checked against the receiver. All others are standard
    // frames, checked against the dump.
    for (const Frame& f : sent) {
        if (f.code >= 0xF1) {
            user.push_back(f.bytes);
        } else {
            standard.push_back(f);
        }
    }
    const auto dumped = DumpedFrames(m_dump);
    // The same count and the same bytes in the same order means each good standard frame was
    // dispatched exactly once. Because Good leaves out bad sums, a dispatched bad-sum frame would
    // also break the match.
    QCOMPARE(dumped.size(), standard.size());
    for (size_t i = 0; i < dumped.size(); ++i) {
        QCOMPARE(fcsim_test::ToHex(dumped[i]), fcsim_test::ToHex(standard[i].bytes));
    }
    QCOMPARE(m_receiver->userFrames, user);
    std::map<int, int> perKind;
    for (const Frame& f : standard) {
        ++perKind[f.code];
    }
    // Each standard kind from 1 to 6 must arrive more than 10 times. The message prints the kind
    // and its count.
    for (int code = 1; code <= 6; ++code) {
        QVERIFY2(perKind[code] > 10, qPrintable(QString("kind %1: %2 frames").arg(code).arg(perKind[code])));
    }
    QVERIFY(user.size() > 100);
    // With faults switched on, the simulator must really have sent bad sums and noise; otherwise
    // this row tests nothing extra.
    if (badSum > 0) {
        uint64_t bad = 0;
        for (uint64_t n : m_runner->Simulator().Stats().badSumsSent) {
            bad += n;
        }
        QVERIFY(bad > 0);
        QVERIFY(m_runner->Simulator().Stats().noiseBytes > 0);
    }

    // Decoded values, frame by frame, through the waveform channels each kind feeds.
    std::map<int, size_t> next;
    // Returns the next point of a channel and advances that channel's cursor. Past the end it
    // returns NaN, which makes Near false.
    auto point = [&](int channel) {
        const auto& list = m_receiver->points[channel];
        const size_t i = next[channel]++;
        return i < list.size() ? list[i].y : std::nanf("");
    };
    for (const Frame& f : standard) {
        const auto& p = f.payload;
        switch (f.code) {
            // Kind 1 carries three int16 values divided by 100 on channels 10 to 12, an int16
            // divided by 1000 on 13, and an int32 divided by 100 on 14. For example, a raw 1234 on
            // channel 10 is 12.34.
            case 0x01:
                QVERIFY(Near(point(10), I16(p, 0) / 100.0, 1e-3));
                QVERIFY(Near(point(11), I16(p, 2) / 100.0, 1e-3));
                QVERIFY(Near(point(12), I16(p, 4) / 100.0, 1e-3));
                QVERIFY(Near(point(13), I16(p, 6) / 1000.0, 1e-4));
                QVERIFY(Near(point(14), I32(p, 8) / 100.0, 1e-2));
                break;
            case 0x02:
                // Kind 2 carries nine unscaled int16 values on channels 1 to 9.
                for (int k = 0; k < 9; ++k) {
                    QCOMPARE(point(1 + k), float(I16(p, size_t(2 * k))));
                }
                break;
            case 0x04:
                // Kind 4 carries two int32 values divided by 1e7 on channels 15 and 16.
                QVERIFY(Near(point(15), I32(p, 0) / 1e7, 1e-4));
                QVERIFY(Near(point(16), I32(p, 4) / 1e7, 1e-4));
                break;
            case 0x06:
                // Kind 6 carries four unscaled int16 values on channels 17 to 20.
                for (int k = 0; k < 4; ++k) {
                    QCOMPARE(point(17 + k), float(I16(p, size_t(2 * k))));
                }
                break;
            default:
                break;
        }
    }
    // A channel with more points than frames leaves its cursor short of the list size, so every
    // point drawn must be matched by a frame.
    for (const auto& [channel, list] : m_receiver->points) {
        QCOMPARE(next[channel], list.size());
    }

    // The last frame of each kind is what the telemetry record holds now.
    std::map<int, std::vector<uint8_t>> last;
    // Later frames overwrite earlier ones, which leaves the last payload of each kind.
    for (const Frame& f : standard) {
        last[f.code] = f.payload;
    }
    const link::TelemetryState& t = m_state->telemetry;
    QCOMPARE(t.FLY_ARMED, last[0x01][12] == 0xA1);
    const int32_t rc[] = {t.RC_THROT, t.RC_YAW,  t.RC_ROLL, t.RC_PITCH, t.RC_AUX1,
                          t.RC_AUX2,  t.RC_AUX3, t.RC_AUX4, t.RC_AUX5,  t.RC_AUX6};
    // The ten RC channels are consecutive uint16 values in the last kind-3 payload.
    for (size_t k = 0; k < 10; ++k) {
        QCOMPARE(rc[k], int32_t(U16(last[0x03], 2 * k)));
    }
    QVERIFY(Near(t.VOTAGE1, U16(last[0x05], 0) / 100.0, 1e-4));
    QVERIFY(Near(t.VOTAGE2, U16(last[0x05], 2) / 100.0, 1e-4));
    QVERIFY(Near(t.VOTAGE3, U16(last[0x05], 4) / 100.0, 1e-4));
    const auto& g = last[0x04];
    QCOMPARE(t.Gps_Data.Latitude, I32(g, 0) / 1e7);
    // Altitude and speed are float bit patterns carried in int32 fields at offsets 8 and 12, so
    // they compare exactly after bit_cast.
    QCOMPARE(t.Gps_Data.Alt, double(std::bit_cast<float>(uint32_t(I32(g, 8)))));
    QCOMPARE(t.Gps_Data.Spd, double(std::bit_cast<float>(uint32_t(I32(g, 12)))));
    QVERIFY(Near(t.Gps_Data.Hac, I16(g, 16) / 100.0, 1e-6));
    QVERIFY(Near(t.Gps_Data.Vac, I16(g, 18) / 100.0, 1e-6));
    QCOMPARE(t.Gps_Data.Sta, int32_t(g[20]));
    QCOMPARE(t.Gps_Data.Svn, int32_t(g[21]));
    const int32_t motors[] = {t.MOTO_PWM_5, t.MOTO_PWM_6, t.MOTO_PWM_7, t.MOTO_PWM_8};
    for (size_t k = 0; k < 4; ++k) {
        // The motor values are the int16 values at offsets 8 to 14 of the last kind-6 payload.
        QCOMPARE(motors[k], int32_t(I16(last[0x06], 8 + 2 * k)));
    }
    QCOMPARE(m_runner->Port().Stats().bytesPending, uint64_t(0));
}

void tst_FcsimLink::pidReadWriteAndCommands()
{
    fcsim::SimConfig config;
    // Telemetry runs at a tenth of the design rate and with no user frames while commands are
    // exchanged.
    config.rates.factor = 0.1;
    config.userFrames.clear();
    StartSimulator(config);
    const auto gains = fcsim::FcSimulator::DefaultGains();

    const auto read = link::BuildCommandFrame(link::DownlinkCode::Read, link::CodeByte(link::ReadRequest::AllPid));
    QVERIFY(m_port->SendBytes(read));
    // The wait is on entry 50 only; afterwards every entry must equal the simulator's default
    // gains.
    QVERIFY(TickUntil([&] { return m_pids->Value(50) == gains[50]; }, 2000));
    for (int i = 0; i < link::PidTable::kCount; ++i) {
        QCOMPARE(m_pids->Value(i), int(gains[size_t(i)]));
    }

    // Nine values are written as group 2. The simulator's gains at indices 9 to 17 must equal them
    // afterwards.
    const std::vector<int> values = {11, 22, 33, 44, 55, 66, 77, 88, 65500};
    const auto frame = link::BuildPidFrame(2, values);
    m_state->AckEvent.Reset();
    QVERIFY(m_port->SendBytes(frame));
    QVERIFY(TickUntil([&] { return m_state->AckEvent.IsSet(); }, 2000));
    // The acknowledgement carries the checksum byte that ends the PID frame.
    QCOMPARE(int(m_state->AckChecksum.load()), int(frame.back()));

    const auto calibrate =
        link::BuildCommandFrame(link::DownlinkCode::Calibrate, link::CodeByte(link::CalibrateCommand::Compass));
    const auto rc = link::BuildRcFrame(std::array<int, 10>{1000, 1500, 1500, 1500, 1100, 1200, 1300, 1400, 1500, 1600});
    // TxCount counts written bytes. The wait below needs it to grow by exactly the sizes of both
    // frames.
    const int32_t sentBefore = m_state->counters.TxCount.load();
    QVERIFY(m_port->SendBytes(calibrate));
    QVERIFY(m_port->SendBytes(rc));
    // Writes go out on the port's own thread: once counted they are in the pty, and the simulator takes
    // what waits there before it stops.
    QTRY_COMPARE(m_state->counters.TxCount.load(), sentBefore + int32_t(calibrate.size() + rc.size()));
    StopSimulator();
    const auto& sim = m_runner->Simulator();
    for (size_t i = 0; i < values.size(); ++i) {
        QCOMPARE(int(sim.Gains()[9 + i]), values[i]);
    }
    QCOMPARE(sim.Stats().calibrations, uint64_t(1));
    QCOMPARE(sim.Stats().rcFrames, uint64_t(1));
    // Channel index 9 is the tenth RC value that was sent, 1600.
    QCOMPARE(sim.LastRcCommand().channels[9], uint16_t(1600));
    QCOMPARE(sim.Stats().badFramesReceived, uint64_t(0));
}

// The boot loader as the firmware window meets it: the hello and the identity decoded by the ground
// station's decoder (which answers with the 0xBB bytes), the erase and every block acknowledged, and the
// image written byte for byte.
void tst_FcsimLink::bootLoaderExchange()
{
    fcsim::SimConfig config;
    config.bootLoader = true;
    config.imagePath = m_dir.filePath("received.kvr").toStdString();
    StartSimulator(config);

    // Set to Calling before the hello bytes are sent. The loop keeps sending until the decoder
    // moves the state to Answered.
    m_state->BootLinkState = int32_t(link::BootLink::Calling);
    QVERIFY(TickUntil(
        [&] {
            // Sent inside the predicate, so a hello goes out on every pass until the answer
            // arrives or 3 s pass.
            m_port->SendText("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", true);
            return m_state->BootLinkState == int32_t(link::BootLink::Answered);
        },
        3000));
    Tick();
    QCOMPARE(m_receiver->boardInfo, QString("硬件信息：TSR-FCSIM-01"));
    QCOMPARE(m_receiver->bootInfo, QString("BOOT信息：SIMBOOT1.0"));

    // 2500 bytes of the pattern i * 31 + 7 truncated to a byte. For example, byte 1 is 38 and byte
    // 9 is 286 - 256 = 30.
    std::vector<uint8_t> image(2500);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = uint8_t(i * 31 + 7);
    }
    // A six-byte command frame: AA AF F0, the length 2, then the code byte twice.
    auto command = [](uint8_t code) { return std::vector<uint8_t>{0xAA, 0xAF, 0xF0, 0x02, code, code}; };
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_port->SendBytes(command(0x88)));
    }
    m_state->AckEvent.Reset();
    QVERIFY(m_port->SendBytes(command(0xA0)));
    QVERIFY(TickUntil([&] { return m_state->AckEvent.IsSet(); }, 3000));
    // The acknowledgement value is the code byte repeated, as 0xA0A0.
    QCOMPARE(int(m_state->AckChecksum.load()), 0xA0A0);
    // 2500 bytes make blocks 0, 1 and 2 of 1024, 1024 and 452 bytes. Each header carries the block
    // number and the length high byte first, so 452 is sent as 0x01, 0xC4.
    for (size_t at = 0; at < image.size(); at += 1024) {
        const size_t n = std::min<size_t>(1024, image.size() - at);
        std::vector<uint8_t> block{0xAA, 0xAF, 0xFA, 0, uint8_t(at / 1024), uint8_t(n >> 8), uint8_t(n)};
        block.insert(block.end(), image.begin() + qsizetype(at), image.begin() + qsizetype(at + n));
        // The CRC covers the header and the data, is sent high byte first in a separate write, and
        // must come back in the block's acknowledgement.
        const uint16_t crc = link::Crc16Arc(block);
        m_state->AckEvent.Reset();
        QVERIFY(m_port->SendBytes(block));
        QVERIFY(m_port->SendBytes(std::vector<uint8_t>{uint8_t(crc >> 8), uint8_t(crc)}));
        QVERIFY(TickUntil([&] { return m_state->AckEvent.IsSet(); }, 3000));
        QCOMPARE(m_state->AckChecksum.load(), crc);
    }
    const int32_t sentBefore = m_state->counters.TxCount.load();
    QVERIFY(m_port->SendBytes(command(0xAA)));
    // Writes go out on the port's own thread; the end command must be out before the simulator stops.
    QTRY_COMPARE(m_state->counters.TxCount.load(), sentBefore + 6);
    StopSimulator();
    QFile file(QString::fromStdString(config.imagePath));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())));
    QCOMPARE(m_runner->Simulator().Stats().linkBytes, uint64_t(10));
}

// The program itself: its link, its answers, its statistics on request and at the end.
void tst_FcsimLink::programOverItsLink()
{
    QProcess program;
    program.start(FCSIM_PROGRAM, {"--link", QString::fromStdString(m_linkPath), "--rate-factor", "0.2", "--quiet"});
    QVERIFY(program.waitForStarted());
    QVERIFY(program.waitForReadyRead(3000));
    // The program's first output line is its pty device, and the link path must be a symlink to
    // that device.
    const QByteArray device = program.readLine().trimmed();
    QVERIFY(device.startsWith("/dev/"));
    QCOMPARE(QFileInfo(QString::fromStdString(m_linkPath)).symLinkTarget(), QString::fromLatin1(device));

    QVERIFY(m_port->OpenPort(QString::fromStdString(m_linkPath), "500000"));
    QTRY_VERIFY(m_port->IsOpen());
    QVERIFY(m_port->SendBytes(
        link::BuildCommandFrame(link::DownlinkCode::Read, link::CodeByte(link::ReadRequest::AllPid))));
    const auto gains = fcsim::FcSimulator::DefaultGains();
    QVERIFY(TickUntil([&] { return m_pids->Value(0) == gains[0] && m_pids->Value(50) == gains[50]; }, 3000));
    // Telemetry flows as well: ACC_Z is nonzero and the voltage is above 10.
    QVERIFY(TickUntil([&] { return m_state->telemetry.ACC_Z != 0 && m_state->telemetry.VOTAGE1 > 10; }, 3000));

    ::kill(pid_t(program.processId()), SIGUSR1);
    // After SIGUSR1 the running program prints statistics. The test waits for output, then 100 ms
    // more, so the whole report is read at once.
    QVERIFY(TickUntil([&] { return program.waitForReadyRead(10) || program.bytesAvailable() > 0; }, 3000));
    QTest::qWait(100);
    const QByteArray onRequest = program.readAll();
    QVERIFY2(onRequest.contains("fcsim statistics"), onRequest.constData());
    // The report counts the 0x02 read request sent above.
    QVERIFY(onRequest.contains("0x02 read request"));

    ::kill(pid_t(program.processId()), SIGTERM);
    // SIGTERM must end the program normally, with exit code 0 and a final report.
    QVERIFY(program.waitForFinished(5000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QByteArray atExit = program.readAll();
    QVERIFY(atExit.contains("fcsim statistics"));
    QVERIFY(atExit.contains("blocked writes:"));
    QVERIFY(atExit.contains("0x10 PID group"));
    // The link goes with the program.
    QVERIFY(!QFileInfo(QString::fromStdString(m_linkPath)).isSymLink());
}

void tst_FcsimLink::programReplaysARecord()
{
    // Two seconds of telemetry with noise and bad sums, and a sent chunk that must not be played back.
    fcsim::SimConfig config;
    config.faults.noise = 0.02;
    config.faults.badSum = 0.01;
    // Driven directly, without a thread or pty. Each Advance fills chunk with what is sent up to
    // now, counted in microseconds, so each step is 20 ms.
    fcsim::FcSimulator sim(config);
    sim.Start(0);
    std::vector<uint8_t> entries;
    std::vector<uint8_t> received;
    std::vector<uint8_t> chunk;
    for (int64_t now = 20000; now <= 2'000'000; now += 20000) {
        chunk.clear();
        sim.Advance(now, chunk);
        // Each chunk is recorded as received and also appended to received, the exact stream that
        // the replay should reproduce.
        link::AppendLinkEntry(entries, uint64_t(now), link::LinkDirection::Received, chunk);
        received.insert(received.end(), chunk.begin(), chunk.end());
        if (now == 1'000'000) {
            link::AppendLinkEntry(entries, uint64_t(now), link::LinkDirection::Sent, std::vector<uint8_t>(7, 0xEE));
        }
    }
    std::vector<uint8_t> file = link::LinkRecordHeader();
    link::AppendLinkBlock(file, entries);
    QFile record(m_dir.filePath("flight.tlr"));
    QVERIFY(record.open(QIODevice::WriteOnly));
    record.write(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    record.close();

    // What the receive pass dumps from the recorded bytes, fed directly.
    link::LinkRecord parsed;
    QVERIFY(link::ParseLinkRecord(file, parsed, nullptr));
    std::string expected;
    {
        link::LinkState state;
        link::StandardDecoder decoder(state, {});
        link::UplinkAssembler assembler(state, decoder);
        BytesOnce source(received);
        assembler.ReceivePoll(source, m_options);
        expected = state.pending.Rx2Text;
    }
    QVERIFY(!expected.empty());

    QProcess program;
    program.start(FCSIM_PROGRAM, {"--link", QString::fromStdString(m_linkPath), "--replay", record.fileName(),
                                  "--replay-speed", "10", "--quiet"});
    QVERIFY(program.waitForStarted());
    // The first output line means the link exists, so the port can be opened.
    QVERIFY(program.waitForReadyRead(3000));
    QVERIFY(m_port->OpenPort(QString::fromStdString(m_linkPath), "500000"));
    // Played to the end, the program stops by itself.
    QVERIFY(TickUntil([&] { return program.state() == QProcess::NotRunning; }, 10000));
    Tick();
    // Every frame arrives decoded as recorded. (A port that opens while the record already plays may
    // clear the first bytes as stale input; the program gives it a moment, but a loaded machine may
    // take longer, so the start is allowed to be cut at a frame boundary.)
    QVERIFY2(m_dump.size() * 10 > expected.size() * 9,
             qPrintable(QString("dumped %1 of %2 bytes").arg(m_dump.size()).arg(expected.size())));
    QVERIFY(expected.ends_with(m_dump));
    // cut is the number of leading dump bytes missing. It must end on a newline, so only whole
    // frame lines are lost: expected "A\nB\n" with dump "B\n" gives cut 2, and expected[1] is
    // '\n'.
    const size_t cut = expected.size() - m_dump.size();
    QVERIFY(cut == 0 || expected[cut - 1] == '\n');
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_FcsimLink)
#include "tst_fcsim_link.moc"
