/*
 * Drives the flight-controller simulator with downlink frames and clock steps and reads what it
 * sends back through the uplink reader. Make rebuilds the shared simulator with its own config, a
 * fresh log and a clock reset to kStart. Send delivers frames at m_now, and Advance moves
 * simulated time forward in microseconds, appending any telemetry due to a buffer. The tests cover
 * answers to reads, writes and calibration frames, telemetry rates and values, and injected faults
 * with their counters. They also cover late and muted replies and repeatability from the seed.
 */
#include <QtTest>
#include <memory>

#include "fcsim/fc_simulator.h"
#include "fcsim/telemetry_model.h"
#include "uplink_reader.h"

using namespace telsoren::fcsim;
using namespace fcsim_test;

namespace {

constexpr int64_t kStart = 5'000'000;  // any origin: the engine only uses differences

}  // namespace

class tst_FcSimulator : public QObject {
    Q_OBJECT
private slots:
    void init();
    void readRequestAnswersWithStoredGains();
    void pidFrameIsStoredAndAcknowledged_data();
    void pidFrameIsStoredAndAcknowledged();
    void calibrationIsLogged_data();
    void calibrationIsLogged();
    void rcFrameIsDecodedAndCounted();
    void telemetryRates_data();
    void telemetryRates();
    void telemetryValuesFollowTheClock();
    void rollStepsHoldEachValueForTheirTime();
    void userFramesCarryTheirLayout();
    void faults_data();
    void faults();
    void lateAckComesAfterTheTimeout();
    void slowAckKeepsTheFcBusy();
    void ackHighByteIsMarked();
    void muteAnswersNothingButKeepsSending();
    void sameSeedSameBytes();
    void skippedTelemetryIsCounted();

private:
    // Makes a simulator with telemetry off unless a test wants it.
    void Make(SimConfig config);
    std::vector<uint8_t> Send(const char* hex);

    std::unique_ptr<FcSimulator> m_sim;
    QStringList m_log;
    // The time in microseconds that Send passes with each frame; tests that time answers pass
    // other times directly.
    int64_t m_now = kStart;
};

// Each test starts with a fresh simulator with zero rates and no user frames, so only answers come
// out; tests that want telemetry call Make again.
void tst_FcSimulator::init()
{
    SimConfig quiet;
    quiet.rates = {0, 0, 0, 0, 0, 0, 1};
    quiet.userFrames.clear();
    Make(quiet);
}

void tst_FcSimulator::Make(SimConfig config)
{
    // Make may run twice in one test, so the log and clock start over with each new simulator.
    m_log.clear();
    m_now = kStart;
    m_sim = std::make_unique<FcSimulator>(std::move(config));
    // Every line the simulator logs is kept, and calibrationIsLogged compares the whole list.
    m_sim->SetLogger(
        [this](std::string_view line) { m_log << QString::fromUtf8(line.data(), qsizetype(line.size())); });
    m_sim->Start(m_now);
}

std::vector<uint8_t> tst_FcSimulator::Send(const char* hex)
{
    std::vector<uint8_t> out;
    m_sim->OnDownlink(Hex(hex), m_now, out);
    return out;
}

void tst_FcSimulator::readRequestAnswersWithStoredGains()
{
    const Split split = SplitUplink(Send("AAAF0201015D"));
    // A read request is answered with six frames, codes 0x10 to 0x15 in order.
    QCOMPARE(split.frames.size(), size_t(6));
    const auto gains = FcSimulator::DefaultGains();
    size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        const Frame& f = split.frames[size_t(i)];
        QCOMPARE(int(f.code), 0x10 + i);
        QVERIFY(f.sumOk);
        // Nine 16-bit gains in each of the first five frames and six in the last: 5 * 9 + 6 = 51.
        QCOMPARE(f.payload.size(), size_t(i == 5 ? 12 : 18));
        for (size_t k = 0; k < f.payload.size() / 2; ++k) {
            QCOMPARE(U16(f.payload, 2 * k), gains[at++]);
        }
    }
    QCOMPARE(at, size_t(51));
    QCOMPARE(m_sim->Stats().readRequests, uint64_t(1));
    // Another read code is not a request for the gains.
    QVERIFY(Send("AAAF0201025E").empty());
}

void tst_FcSimulator::pidFrameIsStoredAndAcknowledged_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("group");
    QTest::addColumn<QList<int>>("gains");
    QTest::addColumn<QByteArray>("ack");
    QTest::addRow("roll pitch yaw") << QByteArray(
                                           "AAAF1012009600020064009600020064009600020064"
                                           "6F")
                                    << 1 << QList<int>{150, 2, 100, 150, 2, 100, 150, 2, 100}
                                    << QByteArray("AAAAF003BA006F70");
    // This row leaves out the sum, which the test appends; code 0x15 is group 6, the last.
    QTest::addRow("last group, extremes")
        << QByteArray("AAAF150CFFDC00000100000100020003") << 6 << QList<int>{65500, 0, 256, 1, 2, 3} << QByteArray();
}

void tst_FcSimulator::pidFrameIsStoredAndAcknowledged()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, group);
    QFETCH(QList<int>, gains);
    QFETCH(QByteArray, ack);
    // Complete the sum when the row leaves it out.
    std::vector<uint8_t> bytes = Hex(frame.constData());
    // A whole frame is four header bytes, a payload of the length at index 3, and one sum byte,
    // hence length + 5.
    if (size_t(bytes[3]) + 5 > bytes.size()) {
        uint8_t sum = 0;
        for (uint8_t b : bytes) {
            // The sum is the byte-wise total of everything before it, modulo 256.
            sum = uint8_t(sum + b);
        }
        bytes.push_back(sum);
    }
    std::vector<uint8_t> out;
    m_sim->OnDownlink(bytes, m_now, out);
    const Split split = SplitUplink(out);
    QCOMPARE(split.frames.size(), size_t(1));
    const Frame& f = split.frames[0];
    QCOMPARE(int(f.code), 0xF0);
    QCOMPARE(f.payload.size(), size_t(3));
    // The acknowledgement is 0xBA followed by a 16-bit value equal to the frame's sum byte.
    QCOMPARE(int(f.payload[0]), 0xBA);
    QCOMPARE(int(U16(f.payload, 1)), int(bytes.back()));
    if (!ack.isEmpty()) {
        QCOMPARE(ToHex(f.bytes), ack);
    }
    // Groups are nine gains apart, so group 6 starts at index 45 and holds the last six of the 51.
    const size_t at = size_t(group - 1) * 9;
    for (int i = 0; i < gains.size(); ++i) {
        QCOMPARE(int(m_sim->Gains()[at + size_t(i)]), gains[i]);
    }
    // What was written comes back on the next read.
    const Split reread = SplitUplink(Send("AAAF0201015D"));
    QCOMPARE(reread.frames.size(), size_t(6));
    // The payload between the four header bytes and the sum comes back unchanged.
    QCOMPARE(reread.frames[size_t(group - 1)].payload, std::vector<uint8_t>(bytes.begin() + 4, bytes.end() - 1));

    // A damaged frame is neither stored nor acknowledged.
    bytes[5] ^= 0x01;
    out.clear();
    m_sim->OnDownlink(bytes, m_now, out);
    QVERIFY(SplitUplink(out).frames.empty());
    QCOMPARE(int(m_sim->Gains()[at]), gains[0]);
    // The only bad frame this simulator has seen, since init made it fresh for the row.
    QCOMPARE(m_sim->Stats().badFramesReceived, uint64_t(1));
}

void tst_FcSimulator::calibrationIsLogged_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("line");
    QTest::addRow("accelerometer") << QByteArray("AAAF0101015C") << "calibration: accelerometer (0x01)";
    QTest::addRow("gyroscope") << QByteArray("AAAF0101025D") << "calibration: gyroscope (0x02)";
    QTest::addRow("compass") << QByteArray("AAAF0101045F") << "calibration: compass (0x04)";
    QTest::addRow("barometer") << QByteArray("AAAF01010560") << "calibration: barometer zero (0x05)";
    QTest::addRow("unknown") << QByteArray("AAAF0101035E") << "calibration: unknown code 0x03";
}

void tst_FcSimulator::calibrationIsLogged()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, line);
    // Calibration frames are logged and counted but get no reply.
    QVERIFY(Send(frame.constData()).empty());
    QCOMPARE(m_log, QStringList{line});
    QCOMPARE(m_sim->Stats().calibrations, uint64_t(1));
}

void tst_FcSimulator::rcFrameIsDecodedAndCounted()
{
    QVERIFY(Send("AAAF031403E805DC05DC05DC05DC05DC05DC05DC05DC05DC44").empty());
    // The same frame twice, so the counters below read 2.
    QVERIFY(Send("AAAF031403E805DC05DC05DC05DC05DC05DC05DC05DC05DC44").empty());
    QCOMPARE(m_sim->LastRcCommand().channels[0], uint16_t(1000));
    for (size_t i = 1; i < 10; ++i) {
        QCOMPARE(m_sim->LastRcCommand().channels[i], uint16_t(1500));
    }
    QCOMPARE(m_sim->Stats().rcFrames, uint64_t(2));
    QCOMPARE(m_sim->Stats().framesReceived[0x03], uint64_t(2));
    QVERIFY(m_sim->RcFrameTimes().empty());  // not recorded unless asked

    m_sim->SetRecordRcTimes(true);
    // The recorded times are the clock values passed with each frame, here 10 ms apart.
    const int64_t first = m_now;
    QVERIFY(Send("AAAF031403E805DC05DC05DC05DC05DC05DC05DC05DC05DC44").empty());
    m_now += 10000;
    QVERIFY(Send("AAAF031403E805DC05DC05DC05DC05DC05DC05DC05DC05DC44").empty());
    QCOMPARE(m_sim->RcFrameTimes(), (std::vector<int64_t>{first, first + 10000}));
}

void tst_FcSimulator::telemetryRates_data()
{
    QTest::addColumn<double>("factor");
    QTest::addRow("design rate") << 1.0;
    QTest::addRow("ten times") << 10.0;
}

// The default mix is the design rate, about 1000 frames and 32 kB a second, each kind at its own rate.
void tst_FcSimulator::telemetryRates()
{
    QFETCH(double, factor);
    SimConfig config;
    // The factor scales every rate.
    config.rates.factor = factor;
    Make(config);
    std::vector<uint8_t> out;
    // One step per millisecond for two seconds.
    for (int ms = 1; ms <= 2000; ++ms) {
        m_sim->Advance(kStart + ms * 1000, out);
    }
    const Split split = SplitUplink(out);
    QCOMPARE(split.skipped, 0);
    std::map<int, int> perCode;
    for (const Frame& f : split.frames) {
        QVERIFY(f.sumOk);
        ++perCode[f.code];
    }
    // Frames a second at factor 1. They add up to 1000, the total checked below. 0xF1 and 0xF2
    // come from the default user frames, which this config keeps.
    const std::map<int, double> rates = {{0x01, 250}, {0x02, 250}, {0x03, 50},  {0x04, 10},
                                         {0x05, 10},  {0x06, 100}, {0xF1, 165}, {0xF2, 165}};
    for (const auto& [code, rate] : rates) {
        // Two seconds at the scaled rate, allowing one frame either way: code 0x03 at factor 10
        // should give 2 * 50 * 10 = 1000.
        const double expected = 2 * rate * factor;
        QVERIFY2(std::abs(perCode[code] - expected) <= 1,
                 qPrintable(QString("code %1: %2 frames, expected %3").arg(code).arg(perCode[code]).arg(expected)));
        QCOMPARE(m_sim->Stats().framesSent[size_t(code)], uint64_t(perCode[code]));
    }
    // Totals are divided by the two seconds and by the factor, so both rows are held to the design
    // rate.
    const double framesPerSecond = double(split.frames.size()) / 2 / factor;
    const double bytesPerSecond = double(out.size()) / 2 / factor;
    QVERIFY2(framesPerSecond > 990 && framesPerSecond < 1010, qPrintable(QString::number(framesPerSecond)));
    QVERIFY2(bytesPerSecond > 31000 && bytesPerSecond < 33000, qPrintable(QString::number(bytesPerSecond)));
    QCOMPARE(m_sim->Stats().bytesSent, uint64_t(out.size()));
}

void tst_FcSimulator::telemetryValuesFollowTheClock()
{
    SimConfig config;
    // Only code 0x01, at 100 Hz.
    config.rates = {100, 0, 0, 0, 0, 0, 1};
    config.userFrames.clear();
    Make(config);
    std::vector<uint8_t> out;
    m_sim->Advance(kStart + 2'000'000, out);
    const Split split = SplitUplink(out);
    // Frames at 0, 10, ... 2000 ms, both ends counted: 201.
    QCOMPARE(split.frames.size(), size_t(201));
    // Frame k of a 100 Hz kind carries the model's values at k * 10 ms.
    for (size_t k : {size_t(0), size_t(57), size_t(200)}) {
        // Time is in seconds, so frame 57 is compared with the model at 0.57 s.
        const auto expected = StatusPayload(TelemetryModel::Status(double(k) * 0.01));
        QCOMPARE(split.frames[k].payload, expected);
    }
}

// Latency runs step the roll between two held values; everything else of the frame stays the model's.
void tst_FcSimulator::rollStepsHoldEachValueForTheirTime()
{
    SimConfig config;
    config.rates = {100, 0, 0, 0, 0, 0, 1};
    config.userFrames.clear();
    config.rollStepMs = 300;
    Make(config);
    std::vector<uint8_t> out;
    m_sim->Advance(kStart + 1'000'000, out);
    const Split split = SplitUplink(out);
    QCOMPARE(split.frames.size(), size_t(101));
    for (size_t k = 0; k < split.frames.size(); ++k) {
        StatusSample expected = TelemetryModel::Status(double(k) * 0.01);
        // Integer division picks the half. Frames 0 to 29 hold the low value, 30 to 59 the high
        // one, 60 to 89 the low one again, and 90 to 100 the high one.
        expected.angleX = (k * 10 / 300) % 2 == 0 ? kRollStepLow : kRollStepHigh;
        QCOMPARE(split.frames[k].payload, StatusPayload(expected));
    }
}

void tst_FcSimulator::userFramesCarryTheirLayout()
{
    SimConfig config;
    config.rates = {0, 0, 0, 0, 0, 0, 1};
    config.userFrames = {*ParseUserFrameLayout("F1@10:Int16=1000,Uint8=200,Float=1.5", nullptr),
                         *ParseUserFrameLayout("FA@10:Uint8=counter,Int32=counter", nullptr)};
    Make(config);
    std::vector<uint8_t> out;
    // One microsecond short of 300 ms, each layout sends at 0, 100 and 200 ms, six frames in all.
    m_sim->Advance(kStart + 299'999, out);
    const Split split = SplitUplink(out);
    QCOMPARE(split.frames.size(), size_t(6));
    QCOMPARE(ToHex(split.frames[0].bytes), QByteArray("AAAAF10703E8C83FC00000FE"));
    int counter = 0;
    for (const Frame& f : split.frames) {
        if (f.code == 0xFA) {
            // The counter goes up by one per frame of this layout, and the 32-bit copy puts its
            // low byte last.
            QCOMPARE(f.payload, (std::vector<uint8_t>{uint8_t(counter), 0, 0, 0, uint8_t(counter)}));
            ++counter;
        }
    }
    QCOMPARE(counter, 3);
}

void tst_FcSimulator::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addRow("noise") << "noise";
    QTest::addRow("bad sum") << "badSum";
    QTest::addRow("drop ack") << "dropAck";
    QTest::addRow("wrong ack") << "wrongAck";
    QTest::addRow("half noise, half bad sums") << "mixed";
}

void tst_FcSimulator::faults()
{
    QFETCH(QString, fault);
    SimConfig config;
    config.rates = {200, 200, 0, 0, 0, 0, 1};
    config.userFrames.clear();
    // The mixed row sets noise and bad sums at 0.5 each.
    config.faults.noise = fault == "noise" ? 1.0 : fault == "mixed" ? 0.5 : 0.0;
    config.faults.badSum = fault == "badSum" ? 1.0 : fault == "mixed" ? 0.5 : 0.0;
    config.faults.dropAck = fault == "dropAck" ? 1.0 : 0.0;
    config.faults.wrongAck = fault == "wrongAck" ? 1.0 : 0.0;
    Make(config);

    std::vector<uint8_t> out;
    m_sim->Advance(kStart + 1'000'000, out);
    const Split split = SplitUplink(out);
    const SimStats& stats = m_sim->Stats();
    // Noise never costs a frame: every frame sent is still found, good or bad.
    QCOMPARE(split.frames.size(), size_t(401));
    // The bytes the reader had to skip are exactly the noise bytes the simulator counted.
    QCOMPARE(uint64_t(split.skipped), stats.noiseBytes);
    int bad = 0;
    for (const Frame& f : split.frames) {
        bad += f.sumOk ? 0 : 1;
    }
    // Every bad sum found is one the simulator counted for the two kinds it sent.
    QCOMPARE(uint64_t(bad), stats.badSumsSent[0x01] + stats.badSumsSent[0x02]);
    if (fault == "noise") {
        // At 1.0 the noise comes to at least one byte per frame.
        QVERIFY(stats.noiseBytes >= 401);
        QCOMPARE(bad, 0);
    } else if (fault == "badSum") {
        QCOMPARE(bad, 401);
    } else if (fault == "mixed") {
        // At 0.5 roughly half the frames are bad; the wide bounds leave room for chance.
        QVERIFY(bad > 100 && bad < 300);
        QVERIFY(stats.noiseBytes > 100);
    }

    // A read request and a PID frame in one burst give six gain frames and one acknowledgement, or
    // just the six when the acknowledgement is dropped.
    const Split ack =
        SplitUplink(Send("AAAF0201015D"
                         "AAAF1012009600020064009600020064009600020064"
                         "6F"));
    QCOMPARE(ack.frames.size(), size_t(fault == "dropAck" ? 6 : 7));
    if (fault == "dropAck") {
        QCOMPARE(stats.acksDropped, uint64_t(1));
    } else {
        // The acknowledged value is the frame's sum 0x6F, or 0x70 when it is made wrong.
        QCOMPARE(int(U16(ack.frames.back().payload, 1)), fault == "wrongAck" ? 0x70 : 0x6F);
        QCOMPARE(stats.acksWrong, uint64_t(fault == "wrongAck" ? 1 : 0));
    }
    // Answers are never noisy or damaged: only telemetry is.
    for (const Frame& f : ack.frames) {
        QVERIFY(f.sumOk);
    }
    QCOMPARE(ack.skipped, 0);
}

void tst_FcSimulator::lateAckComesAfterTheTimeout()
{
    SimConfig config;
    config.rates = {0, 0, 0, 0, 0, 0, 1};
    config.userFrames.clear();
    config.faults.lateAck = 1.0;
    Make(config);
    QVERIFY(Send("AAAF1012009600020064009600020064009600020064"
                 "6F")
                .empty());
    std::vector<uint8_t> out;
    // Not there 1 ms before 1.1 s after the frame, there at 1.1 s, and never sent again.
    m_sim->Advance(kStart + 1'099'000, out);
    QVERIFY(out.empty());
    m_sim->Advance(kStart + 1'100'000, out);
    QCOMPARE(ToHex(out), QByteArray("AAAAF003BA006F70"));
    out.clear();
    m_sim->Advance(kStart + 5'000'000, out);
    QVERIFY(out.empty());
    QCOMPARE(m_sim->Stats().acksLate, uint64_t(1));
}

// The first acknowledgement comes late; a frame sent meanwhile (the ground station's retry) finds the FC
// busy and gets no answer of its own; after that the FC answers at once again.
void tst_FcSimulator::slowAckKeepsTheFcBusy()
{
    SimConfig config;
    config.rates = {0, 0, 0, 0, 0, 0, 1};
    config.userFrames.clear();
    // Only the first acknowledgement is slow, held for 1200 ms.
    config.faults.slowAcks = 1;
    config.faults.lateAckMs = 1200;
    Make(config);
    const char* frame =
        "AAAF1012009600020064009600020064009600020064"
        "6F";
    QVERIFY(Send(frame).empty());
    std::vector<uint8_t> out;
    m_sim->Advance(kStart + 1'000'000, out);
    QVERIFY(out.empty());
    // The retry at 1 s finds the FC still busy and is counted as dropped.
    m_sim->OnDownlink(Hex(frame), kStart + 1'000'000, out);
    QVERIFY(out.empty());
    // The held acknowledgement goes out 1200 ms after the first frame.
    m_sim->Advance(kStart + 1'200'000, out);
    QCOMPARE(ToHex(out), QByteArray("AAAAF003BA006F70"));
    out.clear();
    // At 1.3 s the FC is free again and answers at once.
    m_sim->OnDownlink(Hex(frame), kStart + 1'300'000, out);
    QCOMPARE(ToHex(out), QByteArray("AAAAF003BA006F70"));
    QCOMPARE(m_sim->Stats().acksLate, uint64_t(1));
    QCOMPARE(m_sim->Stats().acksDropped, uint64_t(1));
}

void tst_FcSimulator::ackHighByteIsMarked()
{
    SimConfig config;
    config.rates = {0, 0, 0, 0, 0, 0, 1};
    config.userFrames.clear();
    // Sets the high byte of the acknowledged 16-bit value, which is otherwise zero.
    config.faults.ackHigh = 0x01;
    Make(config);
    QCOMPARE(ToHex(Send("AAAF1012009600020064009600020064009600020064"
                        "6F")),
             QByteArray("AAAAF003BA016F71"));
}

void tst_FcSimulator::muteAnswersNothingButKeepsSending()
{
    SimConfig config;
    config.rates = {100, 0, 0, 0, 0, 0, 1};
    config.userFrames.clear();
    config.faults.mute = true;
    Make(config);
    QVERIFY(Send("AAAF0201015D").empty());
    QVERIFY(Send("AAAF1012009600020064009600020064009600020064"
                 "6F")
                .empty());
    // The gains are still taken; only the answer is withheld.
    QCOMPARE(int(m_sim->Gains()[6]), 150);
    std::vector<uint8_t> out;
    m_sim->Advance(kStart + 100'000, out);
    // Telemetry still runs: 100 ms at 100 Hz is 11 frames, both ends counted.
    QCOMPARE(SplitUplink(out).frames.size(), size_t(11));
    // One muted reply each for the read request and the PID frame.
    QCOMPARE(m_sim->Stats().repliesMuted, uint64_t(2));

    m_sim->SetMute(false);
    QCOMPARE(SplitUplink(Send("AAAF0201015D")).frames.size(), size_t(6));
}

void tst_FcSimulator::sameSeedSameBytes()
{
    // With the same seed and config, even the randomly placed noise and bad sums come out byte for
    // byte the same.
    auto run = [](uint32_t seed) {
        SimConfig config;
        config.seed = seed;
        config.faults.noise = 0.3;
        config.faults.badSum = 0.3;
        FcSimulator sim(config);
        sim.Start(0);
        std::vector<uint8_t> out;
        sim.Advance(500'000, out);
        return out;
    };
    QCOMPARE(run(7), run(7));
    // A different seed changes the output.
    QVERIFY(run(7) != run(8));
}

void tst_FcSimulator::skippedTelemetryIsCounted()
{
    SimConfig config;
    config.rates = {100, 0, 0, 0, 0, 0, 1};
    config.userFrames.clear();
    Make(config);
    std::vector<uint8_t> out;
    // With false, nothing is written, but the frames that fall due are counted as skipped.
    m_sim->Advance(kStart + 500'000, out, false);
    QVERIFY(out.empty());
    // 0 to 500 ms at 100 Hz, both ends counted: 51 frames.
    QCOMPARE(m_sim->Stats().framesSkipped[0x01], uint64_t(51));
    QCOMPARE(m_sim->Stats().framesSent[0x01], uint64_t(0));
    // The clock was kept: sending resumes with the frames due from now on, not with a backlog.
    m_sim->Advance(kStart + 520'000, out);
    // Only the frames due at 510 and 520 ms.
    QCOMPARE(SplitUplink(out).frames.size(), size_t(2));
}

QTEST_GUILESS_MAIN(tst_FcSimulator)
#include "tst_fc_simulator.moc"
