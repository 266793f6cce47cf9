/*
 * Feeds raw uplink bytes through a fake port into the uplink assembler and checks what it makes of
 * them. Each test goes through Pass, which queues one chunk on the FakePort and runs one
 * ReceivePoll. The assembler scans its held bytes for frames and hands standard frames to a
 * StandardDecoder, user frames to the user decoder, and samples to the wave sink. One
 * EffectRecorder stands in for every one of these outputs, so its event list records each effect
 * in order. Results are read from LinkState (telemetry, counters, Rx1/Rx2 text), from the
 * assembler's Held and Health, and from the recorder.
 */
#include <QtTest>
#include <memory>
#include <random>

#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "link_fakes.h"

using namespace telsoren::link;
using telsoren::link::testing::EffectRecorder;
using telsoren::link::testing::FakePort;
using telsoren::link::testing::UplinkFrame;

namespace {

// Turns hex text such as "AAAA05" into the bytes AA AA 05, so frames can be written as they appear
// in a dump.
std::vector<uint8_t> Bytes(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return {raw.begin(), raw.end()};
}

// Joins the parts in the order given; an empty list gives an empty vector.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The voltage report of the frame-dump example: 5.00 V on all three inputs.
const QByteArray kVoltageFrame = "AAAA050601F401F401F43E";

// Everything a pass leaves behind, so two runs can be compared as a whole.
QString Outcome(const LinkState& s, const EffectRecorder& rec, std::span<const uint8_t> held)
{
    const TelemetryState& t = s.telemetry;
    QString out;
    QTextStream o(&out);
    o << "angles " << t.ANGLE_X << ' ' << t.ANGLE_Y << ' ' << t.ANGLE_Z << " alt " << t.ALT_CSB << ' ' << t.ALT_PRS
      << " armed " << t.FLY_ARMED << " acc " << t.ACC_X << ' ' << t.ACC_Y << ' ' << t.ACC_Z << " gyro " << t.GYRO_X
      << ' ' << t.GYRO_Y << ' ' << t.GYRO_Z << " mag " << t.MAG_X << ' ' << t.MAG_Y << ' ' << t.MAG_Z << " rc "
      << t.RC_THROT << ' ' << t.RC_AUX6 << " volt " << t.VOTAGE1 << ' ' << t.VOTAGE3 << " motor " << t.MOTO_PWM_1 << ' '
      << t.MOTO_PWM_8 << " gps " << t.Gps_Data.Latitude << ' ' << t.Gps_Data.Longitude << ' ' << t.Gps_Data.Alt << ' '
      << t.Gps_Data.Svn << ' ' << t.Gps_Data.Sta << " ack " << s.AckChecksum.load() << " index " << s.WaveSampleIndex
      << " rx " << s.counters.RxCount.load() << "\nrx1 " << QString::fromLatin1(s.pending.Rx1Text) << "\nrx2 "
      << QString::fromLatin1(s.pending.Rx2Text) << "\nheld "
      << QByteArray(reinterpret_cast<const char*>(held.data()), static_cast<qsizetype>(held.size())).toHex();
    // Recorder events come last, one per line, so any change in the order of effects also changes
    // the string.
    for (const std::string& e : rec.events) {
        o << '\n' << QString::fromStdString(e);
    }
    return out;
}

}  // namespace

class tst_UplinkAssembler : public QObject {
    Q_OBJECT
private slots:
    void init();

    void scanRules_data();
    void scanRules();
    void userFramesGoWholeToTheUserDecoder();
    void terminalText_data();
    void terminalText();
    void advancedReceiveOffFreezesTheBuffer();
    void countersAndEmptyReads();
    void largeChunkLosesNothing();
    void onePassTakesABoundedBite();
    void firstSampleAfterClearIsNotDrawn();
    void chunkBoundariesDoNotChangeTheResult();
    void healthCountsRejectedBytes_data();
    void healthCountsRejectedBytes();

private:
    // One chunk per poll, so a test that calls Pass twice exercises bytes held over between polls.
    void Pass(const std::vector<uint8_t>& chunk)
    {
        m_port.Queue(chunk);
        m_assembler->ReceivePoll(m_port, m_options);
    }

    // Members are destroyed in reverse order: assembler, then decoder, then recorder, then state,
    // so nothing outlives what it refers to.
    std::unique_ptr<LinkState> m_state;
    EffectRecorder m_rec;
    std::unique_ptr<StandardDecoder> m_decoder;
    std::unique_ptr<UplinkAssembler> m_assembler;
    FakePort m_port;
    ReceiveOptions m_options;
    PidTable m_pids;
};

// QtTest runs this before every test function and every data row, so no state, counters or held
// bytes carry over.
void tst_UplinkAssembler::init()
{
    m_state = std::make_unique<LinkState>();
    // Assigning a fresh recorder keeps m_rec at the same address, which is the address the decoder
    // and assembler are given below.
    m_rec = EffectRecorder();
    m_decoder = std::make_unique<StandardDecoder>(
        *m_state, StandardDecoderSinks{&m_rec, &m_rec, &m_rec, &m_rec, &m_rec, &m_pids});
    m_assembler = std::make_unique<UplinkAssembler>(*m_state, *m_decoder);
    m_assembler->SetUserFrameDecoder(&m_rec);
    m_assembler->SetWaveSink(&m_rec);
    m_port = FakePort();
    m_options = ReceiveOptions{};
    // Off by default so Rx1Text stays empty unless a test turns terminal output on.
    m_options.basicReceive = false;
}

void tst_UplinkAssembler::scanRules_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("showErrors");
    QTest::addColumn<bool>("sumCheck");
    QTest::addColumn<bool>("dumpFrames");
    QTest::addColumn<QByteArray>("rx2");
    QTest::addColumn<float>("voltage");
    QTest::addColumn<QByteArray>("held");

    const QByteArray v = kVoltageFrame;
    // Only the last byte differs: 3E is the low byte of AA+AA+05+06+01+F4+01+F4+01+F4 = 0x43E, so
    // 3F fails the check.
    const QByteArray badSum = "AAAA050601F401F401F43F";
    QTest::addRow("noise before a frame is marked, the frame decoded in the same pass")
        << QList<QByteArray>{"00" + v} << true << true << false << QByteArray("00-*-") << 5.0f << QByteArray();
    // 0x34 is 52; all four bytes AA AA 05 34 are marked one by one before v is found.
    QTest::addRow("length 52 is no header: marked at its first byte")
        << QList<QByteArray>{"AAAA0534" + v} << true << true << false << QByteArray("AA-*-AA-*-05-*-34-*-") << 5.0f
        << QByteArray();
    QTest::addRow("markers only when asked for")
        << QList<QByteArray>{"00AA" + v} << false << true << false << QByteArray() << 5.0f << QByteArray();
    // Four bytes are too few to judge a header, so all of them stay held.
    QTest::addRow("fewer than five bytes wait for more")
        << QList<QByteArray>{"AAAA0506"} << true << true << false << QByteArray() << 0.0f << QByteArray("aaaa0506");
    QTest::addRow("a frame missing its sum waits")
        << QList<QByteArray>{v.left(20)} << true << true << false << QByteArray() << 0.0f << v.left(20).toLower();
    QTest::addRow("a frame split over two passes is completed")
        << QList<QByteArray>{v.left(14), v.mid(14)} << true << true << false << QByteArray() << 5.0f << QByteArray();
    // After the first AA is rejected, AA 05 06 01 F4 01 are each marked as no header, and the last
    // four bytes F4 01 F4 3F are held because fewer than five remain.
    QTest::addRow("bad sum costs one byte, the rest is rescanned")
        << QList<QByteArray>{badSum} << true << true << false << QByteArray("AA-S-\r\nAA-*-05-*-06-*-01-*-F4-*-01-*-")
        << 0.0f << QByteArray("f401f43f");
    QTest::addRow("bad sum accepted with the check off")
        << QList<QByteArray>{badSum} << true << false << false << QByteArray() << 5.0f << QByteArray();
    // A failed frame gives up only its first byte, so the header of v, which starts inside the
    // claimed 11-byte frame, is still found.
    QTest::addRow("the sum check reaches a header inside the rejected frame")
        << QList<QByteArray>{"AAAA0506AA" + v} << false << true << false << QByteArray() << 5.0f << QByteArray();
    QTest::addRow("dump of a standard frame") << QList<QByteArray>{v} << false << true << true
                                              << QByteArray("AAAA0506 01F401F401F43E\r\n") << 5.0f << QByteArray();
    // AA+AA+00+03+01+02+03 = 0x15D, so 5D is a valid sum; even with showErrors on, the frame
    // leaves no marker.
    QTest::addRow("code 0 is skipped whole and never dumped")
        << QList<QByteArray>{"AAAA00030102035D" + v} << true << true << true
        << QByteArray("AAAA0506 01F401F401F43E\r\n") << 5.0f << QByteArray();
    // The dump writes header, code and length, then a space, then payload and sum, and ends with
    // CRLF.
    QTest::addRow("codes without a message are consumed and dumped")
        << QList<QByteArray>{"AAAA0701005C"} << true << true << true << QByteArray("AAAA0701 005C\r\n") << 0.0f
        << QByteArray();
}

void tst_UplinkAssembler::scanRules()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, showErrors);
    QFETCH(bool, sumCheck);
    QFETCH(bool, dumpFrames);
    QFETCH(QByteArray, rx2);
    QFETCH(float, voltage);
    QFETCH(QByteArray, held);

    m_options.showErrors = showErrors;
    m_options.sumCheck = sumCheck;
    m_options.dumpFrames = dumpFrames;
    for (const QByteArray& chunk : chunks) {
        Pass(Bytes(chunk));
    }
    QCOMPARE(QByteArray::fromStdString(m_state->pending.Rx2Text), rx2);
    QCOMPARE(m_state->telemetry.VOTAGE1, voltage);
    const auto kept = m_assembler->Held();
    // toHex gives lowercase digits, which is why the expected held values above are lowercase.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(kept.data()), kept.size()).toHex(), held);
}

void tst_UplinkAssembler::userFramesGoWholeToTheUserDecoder()
{
    m_options.dumpFrames = true;
    const std::vector<std::vector<uint8_t>> frames = {UplinkFrame(0xF1, {1, 2}), UplinkFrame(0xFA, {}),
                                                      UplinkFrame(0xFB, {7}), UplinkFrame(0xFF, {9})};
    std::vector<std::string> expected;
    for (const auto& f : frames) {
        EffectRecorder single;
        // The expected event comes from calling the user decoder directly with the code byte f[2]
        // and the whole frame, so a match shows the assembler passes header and sum along
        // untouched.
        single.DecodeUserFrame(f[2], f, m_options);
        expected.push_back(single.events.front());
        Pass(f);
    }
    QCOMPARE(m_rec.events, expected);
    QVERIFY2(m_state->pending.Rx2Text.empty(), "user frames are dumped by their own decoder only");
}

void tst_UplinkAssembler::terminalText_data()
{
    QTest::addColumn<bool>("asText");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("rx1");
    QTest::addRow("hex digits, no separators") << false << QByteArray("\xAA\xAA\x05", 3) << QByteArray("AAAA05");
    QTest::addRow("line break as hex") << false << QByteArray("\r\n") << QByteArray("0D0A");
    QTest::addRow("line break as text") << true << QByteArray("\r\n") << QByteArray("\r\n");
    QTest::addRow("double-byte text kept as bytes")
        << true << QByteArray("\xC4\xE3\xBA\xC3") << QByteArray("\xC4\xE3\xBA\xC3");
}

void tst_UplinkAssembler::terminalText()
{
    QFETCH(bool, asText);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, rx1);
    m_options.basicReceive = true;
    m_options.terminalAsText = asText;
    Pass({bytes.begin(), bytes.end()});
    Pass({bytes.begin(), bytes.end()});
    // Each pass appends to Rx1Text, so two passes give the text twice.
    QCOMPARE(QByteArray::fromStdString(m_state->pending.Rx1Text), rx1 + rx1);

    m_state->pending.Rx1Text.clear();
    m_options.basicReceive = false;
    // With basicReceive off, the same bytes add nothing to the terminal text.
    Pass({bytes.begin(), bytes.end()});
    QVERIFY(m_state->pending.Rx1Text.empty());
}

void tst_UplinkAssembler::advancedReceiveOffFreezesTheBuffer()
{
    const auto v = Bytes(kVoltageFrame);
    // Six of the frame's eleven bytes are held.
    Pass({v.begin(), v.begin() + 6});
    m_options.advancedReceive = false;
    Pass(Bytes("00112233445566"));
    // The seven noise bytes were not appended; had they been, the rest of the frame below could
    // not complete it.
    QCOMPARE(m_assembler->Held().size(), size_t{6});
    QCOMPARE(m_state->telemetry.VOTAGE1, 0.0f);

    m_options.advancedReceive = true;
    Pass({v.begin() + 6, v.end()});
    QCOMPARE(m_state->telemetry.VOTAGE1, 5.0f);
}

void tst_UplinkAssembler::countersAndEmptyReads()
{
    // RxCount sums all reads (5 + 2 = 7), while PrCount is the size of the last read only.
    Pass(Bytes("0102030405"));
    Pass(Bytes("0607"));
    QCOMPARE(m_state->counters.RxCount.load(), 7);
    QCOMPARE(m_state->counters.PrCount.load(), 2);

    // A poll with nothing waiting changes neither counter.
    m_assembler->ReceivePoll(m_port, m_options);
    QCOMPARE(m_state->counters.RxCount.load(), 7);
    QCOMPARE(m_state->counters.PrCount.load(), 2);

    m_port.m_open = false;
    // A closed port is not read, so the byte is not counted.
    Pass(Bytes("08"));
    QCOMPARE(m_state->counters.RxCount.load(), 7);
}

void tst_UplinkAssembler::largeChunkLosesNothing()
{
    // A 20-byte start of a frame is held, then a read far larger than the buffer arrives at once.
    const auto first = UplinkFrame(0x16, std::vector<uint8_t>(40, 0x01));
    Pass({first.begin(), first.begin() + 20});
    QCOMPARE(m_assembler->Held().size(), size_t{20});

    // The remaining 25 bytes of the 45-byte first frame lead the big read.
    std::vector<uint8_t> big(first.begin() + 20, first.end());
    int frames = 1;
    while (big.size() < 2980 * 3) {
        // Each filler frame is 9 bytes: a big-endian frame number and then 0x0002.
        const auto f = UplinkFrame(0x16, {static_cast<uint8_t>(frames >> 8), static_cast<uint8_t>(frames), 0x00, 0x02});
        big.insert(big.end(), f.begin(), f.end());
        ++frames;
    }
    Pass(big);
    // One event per 0x16 frame, the first 45-byte frame included.
    QCOMPARE(static_cast<int>(m_rec.events.size()), frames);
    // The last frame carries number frames-1, shown divided by 1000, and 0x0002 gives 0.002;
    // std::to_string prints six decimals.
    QCOMPARE(m_rec.events.back(), "offsets " + std::to_string((frames - 1) / 1000.0) + " 0.002000");
    QVERIFY(m_assembler->Held().empty());
}

void tst_UplinkAssembler::onePassTakesABoundedBite()
{
    // Far more waits than one pass may take: frames of 0x16, cut wherever the bites end.
    std::vector<uint8_t> flood;
    int frames = 0;
    // Three full bites plus at least five more bytes forces a fourth pass.
    while (flood.size() < size_t{3} * UplinkAssembler::kMaxBite + 5) {
        const auto f = UplinkFrame(0x16, {static_cast<uint8_t>(frames >> 8), static_cast<uint8_t>(frames), 0x00, 0x02});
        flood.insert(flood.end(), f.begin(), f.end());
        ++frames;
    }
    m_options.basicReceive = true;
    m_port.Queue(flood);
    int passes = 0;
    while (m_port.BytesWaiting() > 0) {
        // The bytes still waiting; each pass should read the smaller of this and kMaxBite.
        const int left = static_cast<int>(flood.size()) - m_state->counters.RxCount.load();
        m_assembler->ReceivePoll(m_port, m_options);
        ++passes;
        QCOMPARE(m_state->counters.PrCount.load(), std::min(left, UplinkAssembler::kMaxBite));
        // With basicReceive on, each byte read adds two hex digits to Rx1Text.
        QCOMPARE(m_state->pending.Rx1Text.size(), 2 * static_cast<size_t>(m_state->counters.RxCount.load()));
    }
    QCOMPARE(passes, 4);
    QCOMPARE(m_state->counters.RxCount.load(), static_cast<int>(flood.size()));
    // Frames cut at the end of a bite are completed in the next pass, so every frame yields its
    // event.
    QCOMPARE(static_cast<int>(m_rec.events.size()), frames);
}

void tst_UplinkAssembler::firstSampleAfterClearIsNotDrawn()
{
    m_options.flyWaveShow = true;
    // Eight 16-bit motor values, 1 to 8.
    const auto motors = UplinkFrame(0x06, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8});
    Pass(Concat({motors, motors}));
    // Only the second of the two identical frames is drawn: four samples at x 1, on channels 17 to
    // 20, with values 1 to 4.
    QCOMPARE(m_rec.events, (std::vector<std::string>{"wave 17 1 1.000000", "wave 18 1 2.000000", "wave 19 1 3.000000",
                                                     "wave 20 1 4.000000"}));
    // Both frames advance the index, from 0 to 2.
    QCOMPARE(m_state->WaveSampleIndex, 2);
    QCOMPARE(m_state->WavePendingX, (std::array<int32_t, kWaveChannels>{}));
}

void tst_UplinkAssembler::chunkBoundariesDoNotChangeTheResult()
{
    // Every kind of frame, noise, a bad sum, a frame with a header inside it, user frames and an ack.
    const std::vector<uint8_t> stream = Concat({
        Bytes("00FF"),
        UplinkFrame(0x01, {0x00, 0x64, 0xFF, 0x9C, 0x01, 0x2C, 0x03, 0xE8, 0x00, 0x00, 0x27, 0x10, 0xA1}),
        UplinkFrame(0x02, {0, 1, 0, 2, 0, 3, 0xFF, 0xFF, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9}),
        Bytes("AAAA0534"),
        UplinkFrame(0x03, std::vector<uint8_t>(20, 0xFF)),
        Bytes("AAAA050601F401F401F43F"),
        UplinkFrame(0x04,
                    {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0, 0x41, 0x20, 0, 0, 0x3F, 0xC0, 0, 0, 0, 100, 0, 50, 3, 9}),
        UplinkFrame(0x05, {0x01, 0xF4, 0x01, 0xF4, 0x01, 0xF4}),
        Bytes("AA"),
        UplinkFrame(0x06, {0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0, 60, 0, 70, 0, 80}),
        UplinkFrame(0xF3, {1, 2, 3}),
        UplinkFrame(0xF0, {0xBA, 0x00, 0x5C}),
        UplinkFrame(0x16, {0x01, 0x00, 0xFF, 0x00}),
        UplinkFrame(0x02, {0, 11, 0, 12, 0, 13, 0, 14, 0, 15, 0, 16, 0, 17, 0, 18, 0, 19}),
        Bytes("AAAA01"),
    });

    // Each run starts from init(), so runs with different cuts share nothing but the stream.
    auto run = [&](const std::vector<size_t>& cuts) {
        init();
        m_options.basicReceive = true;
        m_options.showErrors = true;
        m_options.dumpFrames = true;
        m_options.flyWaveShow = true;
        // Starting at 1 makes the first wave sample drawn, as the previous test shows a start from
        // 0 would skip it.
        m_state->WaveSampleIndex = 1;
        size_t from = 0;
        for (size_t cut : cuts) {
            Pass({stream.begin() + static_cast<long>(from), stream.begin() + static_cast<long>(cut)});
            from = cut;
        }
        Pass({stream.begin() + static_cast<long>(from), stream.end()});
        // The stream ends in "AAAA01", so held bytes are part of what must match.
        return Outcome(*m_state, m_rec, m_assembler->Held());
    };

    const QString whole = run({});
    QVERIFY(whole.contains("wave 20"));
    // 92 is 0x5C, the last byte given in the 0xF0 frame.
    QVERIFY(whole.contains("ack 92"));
    QVERIFY(whole.contains("-S-"));
    // Every single cut position is tried, the first after one byte and the last before the final
    // byte.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        const QString split = run({cut});
        // QCOMPARE is reached only on a mismatch, so thousands of equal runs stay quiet while a
        // difference still prints both strings.
        if (split != whole) {
            QCOMPARE(split, whole);
        }
    }
    // A fixed seed gives the same 300 cut sets on every run.
    std::mt19937 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<size_t> cuts;
        for (size_t at = 0;;) {
            // Gaps of 1 to 9 bytes cut headers, lengths and sums in many places.
            at += 1 + random() % 9;
            if (at >= stream.size()) {
                break;
            }
            cuts.push_back(at);
        }
        const QString split = run(cuts);
        if (split != whole) {
            QCOMPARE(split, whole);
        }
    }
}

void tst_UplinkAssembler::healthCountsRejectedBytes_data()
{
    QTest::addColumn<bool>("sumCheck");
    QTest::addColumn<int>("rejected");
    QTest::addColumn<int>("frames");
    // The bad frame is given up one byte at a time: its first byte for the sum, the rest as no header.
    QTest::addRow("sum check on: the noise and all of the bad frame") << true << 5 + 11 << 2;
    // With the check off, the bad frame is accepted, so code 0x05 counts three frames.
    QTest::addRow("sum check off: only the noise") << false << 5 << 3;
}

// Five noise bytes, a voltage frame, the same frame with a bad sum, and the good frame again.
void tst_UplinkAssembler::healthCountsRejectedBytes()
{
    QFETCH(bool, sumCheck);
    QFETCH(int, rejected);
    QFETCH(int, frames);
    m_options.sumCheck = sumCheck;
    const auto stream =
        Concat({Bytes("0102030405"), Bytes(kVoltageFrame), Bytes("AAAA050601F401F401F43F"), Bytes(kVoltageFrame)});
    Pass(stream);
    const LinkHealth& health = m_assembler->Health();
    // 5 noise bytes plus three 11-byte frames is 38.
    QCOMPARE(health.receivedBytes, uint64_t(38));
    QCOMPARE(health.rejectedBytes, uint64_t(rejected));
    QCOMPARE(health.frames[0x05], uint64_t(frames));
    // The bad sum is counted whether or not sumCheck is on.
    QCOMPARE(health.badSums[0x05], uint64_t(1));
    QVERIFY(m_assembler->Held().empty());
}

// No QApplication is created; the tests need no event loop.
QTEST_APPLESS_MAIN(tst_UplinkAssembler)
#include "tst_uplink_assembler.moc"
