/*
 * Checks that StandardDecoder turns each standard frame code's fixed payload layout into changes
 * in LinkState telemetry, the PID table, recorded effects, staged waveform points and CSV rows.
 * init builds a fresh LinkState, EffectRecorder and PidTable and a decoder that sends every effect
 * to the recorder and PID values to the table, so each test starts from zero. Payloads are written
 * as hex text and passed through Decode with the test's ReceiveOptions; tests change those options
 * to stage waveform points or to pick a CSV trigger. One test runs the decoder and a waiting
 * worker on two threads pinned to one processor to check the order in which the acknowledged
 * checksum and its event are published.
 */
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

#include "link/csv_trigger.h"
#include "link/standard_decoder.h"
#include "link_fakes.h"

using namespace telsoren::link;
using telsoren::link::testing::EffectRecorder;

namespace {

// fromHex skips characters that are not hex digits, so the grouped strings used below decode as if
// unbroken.
std::vector<uint8_t> Payload(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return {raw.begin(), raw.end()};
}

// A compact text of the whole record, to see that a frame changed nothing.
QByteArray Snapshot(const TelemetryState& t)
{
    // Covers only the fields listed, so a change to any other field of the record would not show
    // in the comparison.
    QByteArray out;
    QTextStream o(&out);
    o << t.ANGLE_X << t.ANGLE_Y << t.ANGLE_Z << t.FLY_ARMED << t.ACC_X << t.ACC_Y << t.ACC_Z << t.GYRO_X << t.GYRO_Y
      << t.GYRO_Z << t.MAG_X << t.MAG_Y << t.MAG_Z << t.ALT_PRS << t.ALT_GPS << t.ALT_CSB << t.RC_THROT << t.RC_AUX6
      << t.VOTAGE1 << t.VOTAGE2 << t.VOTAGE3 << t.MOTO_PWM_1 << t.MOTO_PWM_8 << t.Gps_Data.Latitude
      << t.Gps_Data.Longitude << t.Gps_Data.Alt << t.Gps_Data.Spd << t.Gps_Data.Svn << t.Gps_Data.Sta << t.Gps_Data.Hac
      << t.Gps_Data.Vac;
    o.flush();
    return out;
}

// Keeps the calling thread on the first processor this process may use. Two threads pinned together
// cannot run side by side: a thread woken by the other usually preempts it at once, which makes an
// order between their steps visible.
void ShareOneProcessor()
{
#ifdef __linux__
    // Pins to the lowest-numbered processor in the allowed set. If the set cannot be read, or
    // pinning fails, the thread stays unpinned; the test still runs, but the ordering it checks is
    // less likely to show.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            return;
        }
    }
#endif
}

// Busy-waits with yields; on a shared processor, each yield hands the turn to the other pinned
// thread.
void YieldUntil(const std::atomic<int>& value, int wanted)
{
    while (value.load() != wanted) {
        std::this_thread::yield();
    }
}

}  // namespace

class tst_StandardDecoder : public QObject {
    Q_OBJECT
private slots:
    void init();

    void statusFrame();
    void armedFlag_data();
    void armedFlag();
    void signedAndUnsignedWords();
    void gpsReport();
    void voltagesAndMotors();
    void pidGroupsFillTheTable();
    void angleOffsets();
    void shortFramesAreIgnored_data();
    void shortFramesAreIgnored();
    void bootLoaderHello_data();
    void bootLoaderHello();
    void failedHelloAnswerIsNotReportedAsSuccess();
    void bootLoaderIdentification();
    void acknowledgementSetsValueThenEvent();
    void wokenWorkerReadsTheAcknowledgedValue();
    void waveformChannels();
    void sampleIndexStopsAtItsEnd_data();
    void sampleIndexStopsAtItsEnd();
    void csvTrigger_data();
    void csvTrigger();

private:
    // Every test frame goes through the same decoder and the test's current options.
    void Decode(uint8_t code, const QByteArray& hex) { m_decoder->DecodeStandardFrame(code, Payload(hex), m_options); }

    std::unique_ptr<LinkState> m_state;
    EffectRecorder m_rec;
    PidTable m_pids;
    std::unique_ptr<StandardDecoder> m_decoder;
    ReceiveOptions m_options;
};

void tst_StandardDecoder::init()
{
    m_state = std::make_unique<LinkState>();
    m_rec = EffectRecorder();
    m_pids = PidTable();
    // The recorder fills five sink roles and the PID table the sixth, so effects appear in
    // m_rec.events as text lines.
    m_decoder = std::make_unique<StandardDecoder>(
        *m_state, StandardDecoderSinks{&m_rec, &m_rec, &m_rec, &m_rec, &m_rec, &m_pids});
    m_options = ReceiveOptions{};
}

void tst_StandardDecoder::statusFrame()
{
    // Angle words are signed big-endian hundredths: 0064 = 100 gives ANGLE_X 1.0, FF9C = -100
    // gives -1.0 and 012C = 300 gives 3.0. The final A1 byte sets the armed flag.
    Decode(0x01, "0064FF9C012C03E800002710A1");
    const TelemetryState& t = m_state->telemetry;
    QCOMPARE(t.ANGLE_X, 1.0f);
    QCOMPARE(t.ANGLE_Y, -1.0f);
    QCOMPARE(t.ANGLE_Z, 3.0f);
    QCOMPARE(t.ALT_CSB, 1.0f);
    QCOMPARE(t.ALT_PRS, 100.0f);
    QVERIFY(t.FLY_ARMED);
    QCOMPARE(t.ALT_GPS, 0.0f);
}

void tst_StandardDecoder::armedFlag_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<bool>("after");
    // Only A1 and A0 change the flag; any other byte keeps the previous value.
    QTest::addRow("A1 arms") << false << QByteArray("A1") << true;
    QTest::addRow("A0 disarms") << true << QByteArray("A0") << false;
    QTest::addRow("other byte keeps armed") << true << QByteArray("55") << true;
    QTest::addRow("other byte keeps disarmed") << false << QByteArray("00") << false;
}

void tst_StandardDecoder::armedFlag()
{
    QFETCH(bool, before);
    QFETCH(QByteArray, flag);
    QFETCH(bool, after);
    m_state->telemetry.FLY_ARMED = before;
    // Twelve zero bytes come before the flag, putting it at byte 13, the code-01 length given in
    // the short-frame table.
    Decode(0x01, "000000000000000000000000" + flag);
    QCOMPARE(m_state->telemetry.FLY_ARMED, after);
}

void tst_StandardDecoder::signedAndUnsignedWords()
{
    // Code 02 reads signed words, so FFFF and 8000 become -1 and -32768, and the ninth word lands
    // in MAG_Z. Code 03 reads the same words unsigned, giving 65535 and 32768, and its tenth word
    // goes to RC_AUX6.
    Decode(0x02,
           "FFFF8000"
           "7FFF"
           "000100020003000400050006");
    Decode(0x03,
           "FFFF8000"
           "7FFF"
           "000000000000000000000000FFFF");
    const TelemetryState& t = m_state->telemetry;
    QCOMPARE(t.ACC_X, -1);
    QCOMPARE(t.ACC_Y, -32768);
    QCOMPARE(t.ACC_Z, 32767);
    QCOMPARE(t.MAG_Z, 6);
    QCOMPARE(t.RC_THROT, 65535);
    QCOMPARE(t.RC_YAW, 32768);
    QCOMPARE(t.RC_ROLL, 32767);
    QCOMPARE(t.RC_AUX6, 65535);
}

void tst_StandardDecoder::gpsReport()
{
    // 7FFFFFFF = 2147483647 in ten-millionths gives latitude 214.7483647, and FA0A1F00 =
    // -100000000 gives -10.0. Next come two IEEE floats, 10.0 and 1.5, then signed hundredths 0064
    // = 1.0 and FF38 = -2.0, then status 3 and 9 satellites.
    Decode(0x04,
           "7FFFFFFF"
           "FA0A1F00"
           "41200000"
           "3FC00000"
           "0064"
           "FF38"
           "03"
           "09");
    const T_Gps_Data& g = m_state->telemetry.Gps_Data;
    QCOMPARE(g.Latitude, 214.7483647);
    QCOMPARE(g.Longitude, -10.0);
    QCOMPARE(g.Alt, 10.0);
    QCOMPARE(g.Spd, 1.5);
    QCOMPARE(g.Hac, 1.0);
    QCOMPARE(g.Vac, -2.0);
    QCOMPARE(g.Sta, 3);
    QCOMPARE(g.Svn, 9);
}

void tst_StandardDecoder::voltagesAndMotors()
{
    // Voltages are unsigned hundredths: 04B0 = 1200 gives 12.0 and FFFF gives 655.35. Motor words
    // are signed, so FC18 gives -1000.
    Decode(0x05, "04B0FFFF0001");
    Decode(0x06, "0001FFFF00030004000500060007FC18");
    const TelemetryState& t = m_state->telemetry;
    QCOMPARE(t.VOTAGE1, 12.0f);
    QCOMPARE(t.VOTAGE2, 655.35f);
    QCOMPARE(t.VOTAGE3, 0.01f);
    QCOMPARE(t.MOTO_PWM_1, 1);
    QCOMPARE(t.MOTO_PWM_2, -1);
    QCOMPARE(t.MOTO_PWM_8, -1000);
}

void tst_StandardDecoder::pidGroupsFillTheTable()
{
    Decode(0x10,
           "000100020003"
           "000400050006"
           "00070008FFFF");
    QCOMPARE(m_pids.Value(PidTable::IndexOf("spe_roll_p")), 1);
    QCOMPARE(m_pids.Value(PidTable::IndexOf("spe_pitch_d")), 6);
    // Unsigned on the wire and held to the spin edits' 65500.
    QCOMPARE(m_pids.Value(PidTable::IndexOf("spe_yaw_d")), 65500);

    // The last group carries two controllers; bytes beyond them are not a third one.
    Decode(0x15,
           "000B000C000D"
           "000E000F0010"
           "001100120013");
    QCOMPARE(m_pids.Value(PidTable::IndexOf("spe_pid11_p")), 11);
    QCOMPARE(m_pids.Value(PidTable::IndexOf("spe_pid12_d")), 16);

    // The first word of a code-13 frame lands in spe_pid5_p.
    Decode(0x13,
           "7FFF00000000"
           "000000000000"
           "000000000000");
    QCOMPARE(m_pids.Value(PidTable::IndexOf("spe_pid5_p")), 32767);

    // Above 32767 a value reads back as itself, not as a negative number shown as 0.
    Decode(0x13,
           "800000000000"
           "FFDC00000000"
           "000000000000");
    QCOMPARE(m_pids.Value(PidTable::IndexOf("spe_pid5_p")), 32768);
    QCOMPARE(m_pids.Value(PidTable::IndexOf("spe_pid6_p")), 65500);
    // ANGLE_X stays 0, showing PID frames touch only the table.
    QCOMPARE(m_state->telemetry.ANGLE_X, 0.0f);
}

void tst_StandardDecoder::angleOffsets()
{
    // Signed words in thousandths: 03E8 = 1000 gives 1.0 and FE0C = -500 gives -0.5, passed to the
    // offsets sink.
    Decode(0x16, "03E8FE0C");
    QCOMPARE(m_rec.events, (std::vector<std::string>{"offsets 1.000000 -0.500000"}));
}

void tst_StandardDecoder::shortFramesAreIgnored_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("layout");
    // Minimum payload length for each code: a payload one byte shorter must change nothing, and
    // one of exactly this length must change something.
    for (auto [code, layout] : {std::pair{0x01, 13},
                                {0x02, 18},
                                {0x03, 20},
                                {0x04, 22},
                                {0x05, 6},
                                {0x06, 16},
                                {0x10, 18},
                                {0x15, 12},
                                {0x16, 4}}) {
        QTest::addRow("code %02X", code) << code << layout;
    }
}

void tst_StandardDecoder::shortFramesAreIgnored()
{
    QFETCH(int, code);
    QFETCH(int, layout);
    const QByteArray before = Snapshot(m_state->telemetry);
    m_options.flyWaveShow = true;
    m_decoder->DecodeStandardFrame(static_cast<uint8_t>(code), std::vector<uint8_t>(layout - 1, 0x11), m_options);
    QCOMPARE(Snapshot(m_state->telemetry), before);
    QCOMPARE(m_state->WaveSampleIndex, 0);
    QVERIFY(m_rec.events.empty());
    QCOMPARE(m_pids.Value(0), 0);

    m_decoder->DecodeStandardFrame(static_cast<uint8_t>(code), std::vector<uint8_t>(layout, 0x11), m_options);
    // Once the length is met, some telemetry field, an effect or a PID entry must differ from
    // before.
    QVERIFY(Snapshot(m_state->telemetry) != before || !m_rec.events.empty() || m_pids.Value(0) != 0 ||
            m_pids.Value(45) != 0);
}

void tst_StandardDecoder::bootLoaderHello_data()
{
    QTest::addColumn<int>("stateBefore");
    QTest::addColumn<int>("stateAfter");
    QTest::addColumn<QStringList>("events");
    // Only state 1 answers the hello: ten BB bytes go out, a log line follows, and the state moves
    // to 2. States 0 and 2 ignore it.
    QTest::addRow("idle: ignored") << 0 << 0 << QStringList{};
    QTest::addRow("calling: answered with ten BB and logged")
        << 1 << 2 << QStringList{"send hex BBBBBBBBBBBBBBBBBBBB", "log 连接飞控成功!!!"};
    QTest::addRow("already answered: not again") << 2 << 2 << QStringList{};
}

void tst_StandardDecoder::bootLoaderHello()
{
    QFETCH(int, stateBefore);
    QFETCH(int, stateAfter);
    QFETCH(QStringList, events);
    m_state->BootLinkState = stateBefore;
    // AA00 is the hello under code F0.
    Decode(0xF0, "AA00");
    QCOMPARE(m_state->BootLinkState.load(), stateAfter);
    QStringList got;
    for (const auto& e : m_rec.events) {
        got << QString::fromStdString(e);
    }
    QCOMPARE(got, events);
}

void tst_StandardDecoder::failedHelloAnswerIsNotReportedAsSuccess()
{
    // The state still advances to 2 when sending the answer fails, but the success log line is
    // withheld.
    m_state->BootLinkState = 1;
    m_rec.sendSucceeds = false;
    Decode(0xF0, "AA00");
    QCOMPARE(m_state->BootLinkState.load(), 2);
    QCOMPARE(m_rec.events, (std::vector<std::string>{"send hex BBBBBBBBBBBBBBBBBBBB"}));
}

void tst_StandardDecoder::bootLoaderIdentification()
{
    // Board and boot texts are reported only in state 2, each to its own sink and to the log. The
    // expected list shows how the bytes outside ASCII come out, and that the further AA02 payload
    // adds no event.
    const QByteArray board = "AA01" + QByteArray("STM32F407-V2").toHex();
    const QByteArray boot = "AA02" + QByteArray("BL 1.2\x01\x7F\x80\xC4", 10).toHex();
    m_state->BootLinkState = 1;
    Decode(0xF0, board);
    QVERIFY(m_rec.events.empty());

    m_state->BootLinkState = 2;
    Decode(0xF0, board);
    Decode(0xF0, boot);
    Decode(0xF0, "AA02414243");
    QCOMPARE(m_rec.events,
             (std::vector<std::string>{"board 硬件信息：STM32F407-V2", "log 硬件信息：STM32F407-V2",
                                       "boot BOOT信息：BL 1.2\x01\x7F€?", "log BOOT信息：BL 1.2\x01\x7F€?"}));
}

void tst_StandardDecoder::acknowledgementSetsValueThenEvent()
{
    // BA is followed by a big-endian 16-bit checksum: 005C = 92. A BA with no checksum bytes
    // leaves the event unset.
    Decode(0xF0, "BA005C");
    QCOMPARE(m_state->AckChecksum.load(), uint16_t{92});
    QVERIFY(m_state->AckEvent.IsSet());

    m_state->AckEvent.Reset();
    Decode(0xF0, "BAA0A0");
    QCOMPARE(m_state->AckChecksum.load(), uint16_t{0xA0A0});
    QVERIFY(m_state->AckEvent.IsSet());

    m_state->AckEvent.Reset();
    Decode(0xF0, "BA00");
    QVERIFY(!m_state->AckEvent.IsSet());
}

// A transfer worker blocks on the event and reads the checksum as soon as it wakes, so the checksum must
// be stored before the event is set. The decoder and the worker run on threads of their own, sharing one
// processor; each round acknowledges a new checksum.
void tst_StandardDecoder::wokenWorkerReadsTheAcknowledgedValue()
{
    // Three counters form a handshake each round. The decoder resets the event, the worker says it
    // is about to wait, the decoder decodes the acknowledgement, and the worker records what it
    // read.
    constexpr int kRounds = 300;
    std::atomic<int> resetFor{0};
    std::atomic<int> waitingIn{0};
    std::atomic<int> doneWith{0};
    // An entry stays -1 when the 30-second wait times out, which also counts as stale.
    std::vector<int> seen(kRounds + 1, -1);

    std::thread worker([&] {
        ShareOneProcessor();
        for (int round = 1; round <= kRounds; ++round) {
            YieldUntil(resetFor, round);
            waitingIn.store(round);
            if (m_state->AckEvent.Wait(std::chrono::seconds(30))) {
                seen[round] = m_state->AckChecksum.load();
            }
            doneWith.store(round);
        }
    });
    std::thread decoder([&] {
        ShareOneProcessor();
        for (int round = 1; round <= kRounds; ++round) {
            m_state->AckEvent.Reset();
            resetFor.store(round);
            YieldUntil(waitingIn, round);
            // Let the worker reach its wait.
            for (int i = 0; i < 3; ++i) {
                std::this_thread::yield();
            }
            // The round as four hex digits; for example, round 300 sends BA012C and acknowledges
            // checksum 300.
            Decode(0xF0, "BA" + QByteArray::number(round, 16).rightJustified(4, '0'));
            YieldUntil(doneWith, round);
        }
    });
    decoder.join();
    worker.join();

    int stale = 0;
    for (int round = 1; round <= kRounds; ++round) {
        stale += seen[round] != round ? 1 : 0;
    }
    QCOMPARE(stale, 0);
}

void tst_StandardDecoder::sampleIndexStopsAtItsEnd_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("channel");
    // channel is the 1-based waveform channel whose pending x is watched for each frame code.
    QTest::addRow("status") << 0x01 << QByteArray("0064FF9C012C03E800002710A1") << 10;
    QTest::addRow("sensors") << 0x02 << QByteArray("000100020003000400050006000700080009") << 1;
    QTest::addRow("position") << 0x04 << QByteArray("7FFFFFFFFA0A1F00412000003FC000000064FF380309") << 15;
    QTest::addRow("motors") << 0x06 << QByteArray("0001FFFF00030004000500060007FC18") << 17;
}

// Days of frames bring the index to its end: it stops there instead of wrapping to negative x, and no
// point is staged that the recorder could not keep.
void tst_StandardDecoder::sampleIndexStopsAtItsEnd()
{
    QFETCH(int, code);
    QFETCH(QByteArray, payload);
    QFETCH(int, channel);
    m_options.flyWaveShow = true;
    // Two short of the end: the first frame stages x at end-2, and the second stages kWaveLargestX
    // and leaves the index at its end.
    m_state->WaveSampleIndex = kWaveSampleIndexEnd - 2;
    const auto pending = [this, channel] { return m_state->WavePendingX[size_t(channel - 1)]; };

    Decode(uint8_t(code), payload);
    QCOMPARE(pending(), kWaveSampleIndexEnd - 2);
    Decode(uint8_t(code), payload);
    QCOMPARE(pending(), kWaveLargestX);
    QCOMPARE(int32_t(m_state->WaveSampleIndex), kWaveSampleIndexEnd);

    // Once at the end, three more frames stage nothing: every pending x stays zero and the index
    // does not move.
    m_state->WavePendingX.fill(0);
    for (int frame = 0; frame < 3; ++frame) {
        Decode(uint8_t(code), payload);
    }
    QCOMPARE(int32_t(m_state->WaveSampleIndex), kWaveSampleIndexEnd);
    QVERIFY(m_state->WaveSampleIndex.AtEnd());
    QCOMPARE(m_state->WavePendingX, (std::array<int32_t, kWaveChannels>{}));
}

void tst_StandardDecoder::waveformChannels()
{
    // With flyWaveShow off, a frame stages no point and leaves the index alone.
    Decode(0x02, "000100020003000400050006000700080009");
    QCOMPARE(m_state->WaveSampleIndex, 0);
    QCOMPARE(m_state->WavePendingX, (std::array<int32_t, kWaveChannels>{}));

    m_options.flyWaveShow = true;
    m_state->WaveSampleIndex = 5;
    m_state->WaveZoom[0] = 2.0f;
    m_state->WaveZoom[9] = 10.0f;
    m_state->WaveZoom[14] = 0.5f;
    m_state->WaveZoom[16] = 3.0f;
    // Frames 02, 01, 04 and 06 each stage their channels at the current index and advance it,
    // taking it from 5 to 9; the voltage frame 05 leaves it at 9. y[0], y[9] and y[14] show the
    // zoom as a factor, for example ACC_X 1 × 2.0 = 2.0, while y[16] keeps the raw 1 despite its
    // zoom of 3.0.
    Decode(0x02, "000100020003000400050006000700080009");
    Decode(0x01, "0064FF9C012C03E800002710A1");
    Decode(0x04,
           "7FFFFFFF"
           "FA0A1F00"
           "41200000"
           "3FC00000"
           "0064"
           "FF38"
           "03"
           "09");
    Decode(0x06, "0001FFFF00030004000500060007FC18");
    Decode(0x05, "04B0FFFF0001");
    QCOMPARE(m_state->WaveSampleIndex, 9);

    const auto& x = m_state->WavePendingX;
    const auto& y = m_state->WavePendingY;
    QCOMPARE(x[0], 5);
    QCOMPARE(y[0], 2.0f);
    QCOMPARE(x[8], 5);
    QCOMPARE(y[8], 9.0f);
    QCOMPARE(x[9], 6);
    QCOMPARE(y[9], 10.0f);
    QCOMPARE(y[10], -1.0f);
    QCOMPARE(y[12], 1.0f);
    QCOMPARE(y[13], 100.0f);
    QCOMPARE(x[14], 7);
    QCOMPARE(y[14], static_cast<float>(214.7483647 * 0.5));
    QCOMPARE(y[15], -10.0f);
    QCOMPARE(x[16], 8);
    QCOMPARE(y[16], 1.0f);
    QCOMPARE(y[17], -1.0f);
    QCOMPARE(x[19], 8);
    QCOMPARE(y[19], 4.0f);
}

void tst_StandardDecoder::csvTrigger_data()
{
    QTest::addColumn<bool>("logging");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("statusRows");
    QTest::addColumn<int>("sensorRows");
    // Angle items add a row on status frames and sensor items on sensor frames, including the
    // first and last of each range. Timer, user values, text that names no entry, or logging
    // switched off add none.
    QTest::addRow("angle trigger: status frames") << true << "Angle-PIT" << 1 << 0;
    QTest::addRow("first angle item included") << true << "Angle-ROL" << 1 << 0;
    QTest::addRow("last angle item included") << true << "Angle-YAW" << 1 << 0;
    QTest::addRow("sensor trigger: sensor frames") << true << "ACC-X" << 0 << 1;
    QTest::addRow("last sensor item included") << true << "MAG-Z" << 0 << 1;
    QTest::addRow("timer trigger: no frame rows") << true << "Timer" << 0 << 0;
    QTest::addRow("user value trigger: no standard rows") << true << "User_Data1" << 0 << 0;
    QTest::addRow("not logging") << false << "Angle-PIT" << 0 << 0;
    QTest::addRow("text matching no entry") << true << "Angle" << 0 << 0;
}

void tst_StandardDecoder::csvTrigger()
{
    QFETCH(bool, logging);
    QFETCH(QString, trigger);
    QFETCH(int, statusRows);
    QFETCH(int, sensorRows);
    m_state->telemetry.CSV_WRITE_ENABLE = logging;
    // The item name becomes a position, and the decoder records a "csv" event for a frame whose
    // items include that position.
    m_options.csvTrigger = CsvTriggerPosition(trigger.toStdString());

    Decode(0x01, "0064FF9C012C03E800002710A1");
    QCOMPARE(static_cast<int>(std::count(m_rec.events.begin(), m_rec.events.end(), "csv")), statusRows);
    m_rec.events.clear();
    Decode(0x02, "000100020003000400050006000700080009");
    QCOMPARE(static_cast<int>(std::count(m_rec.events.begin(), m_rec.events.end(), "csv")), sensorRows);
}

// No application object is needed, since the decoder is called directly and uses no event loop.
QTEST_APPLESS_MAIN(tst_StandardDecoder)
#include "tst_standard_decoder.moc"
