/*
 * Tests UserDecoder as it sits behind UplinkAssembler, so each case runs a whole uplink frame
 * through one receive poll instead of calling the decoder directly. A per-case LinkState,
 * StandardDecoder, UplinkAssembler and UserDecoder are rebuilt in init. The assembler is given the
 * user decoder and an EffectRecorder as its wave sink. Each case fills the frame definitions and
 * the slot mapping, hands both to SetTables, then calls Pass. It checks what landed in USER_DATA,
 * in the pending Rx2 and DataShow text, in the wave sample index and in recorded wave or CSV
 * output.
 */
#include <QtTest>
#include <cmath>
#include <memory>

#include "link/csv_trigger.h"
#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "link/user_decoder.h"
#include "link_fakes.h"

using namespace telsoren::link;
using telsoren::link::testing::EffectRecorder;
using telsoren::link::testing::FakePort;
using telsoren::link::testing::UplinkFrame;

namespace {

// Value every user slot starts with, so a slot that still holds it was never written by the
// decoder.
constexpr float kUntouched = -7.0f;

// Turns a hex string into a byte vector, e.g. "0064" gives {0x00, 0x64}.
std::vector<uint8_t> Bytes(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return {raw.begin(), raw.end()};
}

// Records each CSV row with the user values it would hold.
class CsvProbe : public CsvRowSink {
public:
    // Keeps only a reference to the telemetry, so each row copies USER_DATA as it stands at the
    // moment the decoder asks for the row, not after the whole frame.
    explicit CsvProbe(const TelemetryState& t) : m_t(t) {}
    void WriteDataToCSV() override { rows.push_back(m_t.USER_DATA); }
    std::vector<std::array<float, kUserValues>> rows;

private:
    const TelemetryState& m_t;
};

}  // namespace

class tst_UserDecoder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void decodesThroughTheAssembler_data();
    void decodesThroughTheAssembler();
    void firstStartDefaultsDecodeNothingUntilEnabled();
    void wavePointsFollowTheSwitch();
    void csvRowHoldsThisSlotsNewValue();
    void dataShowFollowsSwitchAndShownSlot();
    void newTablesRebuildTheLookUp();

private:
    void Pass(const std::vector<uint8_t>& bytes);

    std::unique_ptr<LinkState> m_state;
    EffectRecorder m_rec;
    std::unique_ptr<StandardDecoder> m_standard;
    std::unique_ptr<UplinkAssembler> m_assembler;
    std::unique_ptr<UserDecoder> m_user;
    FakePort m_port;
    ReceiveOptions m_options;
    UserFrameConfig m_frames;
    UserDataSource m_slots;
};

// Everything is rebuilt for each test function, so switches, tables and the wave index set by one
// test never reach the next. USER_DATA is filled with kUntouched before any frame is decoded.
void tst_UserDecoder::init()
{
    m_state = std::make_unique<LinkState>();
    m_state->telemetry.USER_DATA.fill(kUntouched);
    m_rec.events.clear();
    m_standard = std::make_unique<StandardDecoder>(*m_state, StandardDecoderSinks{});
    m_assembler = std::make_unique<UplinkAssembler>(*m_state, *m_standard);
    m_user = std::make_unique<UserDecoder>(*m_state);
    // The assembler passes user frame codes to this decoder and wave points to m_rec; without
    // these two calls no user decoding or wave output can be observed.
    m_assembler->SetUserFrameDecoder(m_user.get());
    m_assembler->SetWaveSink(&m_rec);
    m_options = {};
    // Both tables start from their defaults here; cases change only the entries they need before
    // calling SetTables.
    m_options.basicReceive = false;
    m_frames = {};
    m_slots = {};
}

// Queues the bytes on the fake port and runs one receive poll, so a whole frame is taken and
// decoded in a single call.
void tst_UserDecoder::Pass(const std::vector<uint8_t>& bytes)
{
    m_port.Queue(bytes);
    m_assembler->ReceivePoll(m_port, m_options);
}

void tst_UserDecoder::decodesThroughTheAssembler_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<bool>("display");
    QTest::addColumn<bool>("rxShow");
    QTest::addColumn<QList<int>>("types");  ///< of the definition of `code`, from item 1; the rest stay Int16
    QTest::addColumn<QList<int>>(
        "mapping");  ///< triples slot, frame, item over the defaults (every slot: frame 0, item 0)
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("shownSlot");
    QTest::addColumn<QStringList>("values");  ///< "slot=value"; every other slot keeps its old value
    QTest::addColumn<QByteArray>("rx2");      ///< without the sum and line end, which are checked apart
    QTest::addColumn<QByteArray>("dataShow");

    // Read by the loop that fills m_slots: slot 1 becomes frame 0, item 1 and slot 2 becomes frame
    // 0, item 2, while slot 0 keeps its default of frame 0, item 0.
    const QList<int> exampleSlots = {1, 0, 1, 2, 0, 2};
    QTest::addRow("worked example") << 0xF1 << true << true << true << QList<int>{1, 0, 4} << exampleSlots
                                    << QByteArray("03E8C83FC00000") << 2 << QStringList{"0=1000", "1=200", "2=1.5"}
                                    << QByteArray("AAAAF107 03E8 C8 3FC00000 ") << QByteArray("1.5\r\n");
    // The same two bytes give -100 here and 65436 in the next row, so the item type alone decides
    // signedness.
    QTest::addRow("Int16 FF 9C is -100") << 0xF1 << true << true << true << QList<int>{1} << QList<int>{}
                                         << QByteArray("FF9C") << 0 << QStringList{"0=-100"}
                                         << QByteArray("AAAAF102 FF9C ") << QByteArray("-100\r\n");
    QTest::addRow("Uint16 FF 9C is 65436")
        << 0xF1 << true << true << true << QList<int>{2} << QList<int>{} << QByteArray("FF9C") << 0
        << QStringList{"0=65436"} << QByteArray("AAAAF102 FF9C ") << QByteArray("65436\r\n");
    QTest::addRow("Int32 shown with all digits, stored as the nearest single")
        << 0xF1 << true << true << true << QList<int>{3} << QList<int>{} << QByteArray("075BCD15") << 0
        << QStringList{"0=123456792"} << QByteArray("AAAAF104 075BCD15 ") << QByteArray("123456789\r\n");
    QTest::addRow("Float NaN passes") << 0xF1 << true << true << true << QList<int>{4} << QList<int>{}
                                      << QByteArray("7FC00001") << 0 << QStringList{"0=nan"}
                                      << QByteArray("AAAAF104 7FC00001 ") << QByteArray("NAN\r\n");
    QTest::addRow("Float bits as they are")
        << 0xF1 << true << true << true << QList<int>{4} << QList<int>{} << QByteArray("3F8CCCCD") << 0
        << QStringList{"0=1.10000002384186"} << QByteArray("AAAAF104 3F8CCCCD ") << QByteArray("1.10000002384186\r\n");
    // Slots 4 and 2 both name frame 1, item 2; only slot 2 is written, and shown slot 4 stays
    // unwritten, so no DataShow line appears.
    QTest::addRow("lowest slot wins") << 0xF2 << true << true << true << QList<int>{1, 1, 0}
                                      << QList<int>{4, 1, 2, 2, 1, 2} << QByteArray("0001000205") << 4
                                      << QStringList{"2=5"} << QByteArray("AAAAF205 0001 0002 05 ") << QByteArray();
    // Item 1 consumes nothing, so item 2 reads the byte straight after item 0's two bytes.
    QTest::addRow("a type of -1 takes no bytes")
        << 0xF1 << true << true << true << QList<int>{1, -1, 0} << QList<int>{1, 0, 1, 2, 0, 2} << QByteArray("0064C8")
        << 0 << QStringList{"0=100", "2=200"} << QByteArray("AAAAF103 0064 C8 ") << QByteArray("100\r\n");
    // Slot 1 is mapped to an item that has no bytes left, so it keeps kUntouched and shown slot 1
    // adds no DataShow text.
    QTest::addRow("payload shorter than its layout")
        << 0xF1 << true << true << true << QList<int>{} << QList<int>{1, 0, 1} << QByteArray("0064") << 1
        << QStringList{"0=100"} << QByteArray("AAAAF102 0064 ") << QByteArray();
    // The three bytes left cannot fill a four-byte Int32, so slot 1 is not written, yet Rx2 still
    // lists those bytes as one group.
    QTest::addRow("Int32 cut by the payload's end is dropped, its bytes still shown")
        << 0xF1 << true << true << true << QList<int>{1, 3} << QList<int>{1, 0, 1} << QByteArray("0064010203") << 1
        << QStringList{"0=100"} << QByteArray("AAAAF105 0064 010203 ") << QByteArray();
    QList<int> thirtyBytes(30, 0);
    // All thirty items take one byte each, so item 29 reads 29 and the two bytes past the
    // thirtieth item are shown in Rx2 but feed no slot.
    QTest::addRow("bytes after the thirtieth item give nothing")
        << 0xF1 << true << true << true << thirtyBytes << QList<int>{1, 0, 29}
        << QByteArray("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D6364") << 1
        << QStringList{"0=0", "1=29"}
        << QByteArray(
               "AAAAF120 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B "
               "1C 1D 6364 ")
        << QByteArray("29\r\n");
    QTest::addRow("disabled definition has no effect")
        << 0xF1 << false << true << true << QList<int>{1} << QList<int>{} << QByteArray("0064") << 0 << QStringList{}
        << QByteArray() << QByteArray();
    // This code maps to the last definition through the clamp in the test body, so a real enabled
    // definition is configured while the frame code itself is outside the user range.
    QTest::addRow("code FB has no effect") << 0xFB << true << true << true << QList<int>{1} << QList<int>{}
                                           << QByteArray("0064") << 0 << QStringList{} << QByteArray() << QByteArray();
    // This row and the next show that Rx2 output needs both the definition's display flag and the
    // rxShow option, while decoding and DataShow need neither.
    QTest::addRow("display cleared: decoded, not dumped")
        << 0xF1 << true << false << true << QList<int>{1} << QList<int>{} << QByteArray("0064") << 0
        << QStringList{"0=100"} << QByteArray() << QByteArray("100\r\n");
    QTest::addRow("rxShow off: decoded, not dumped")
        << 0xF1 << true << true << false << QList<int>{1} << QList<int>{} << QByteArray("0064") << 0
        << QStringList{"0=100"} << QByteArray() << QByteArray("100\r\n");
}

void tst_UserDecoder::decodesThroughTheAssembler()
{
    QFETCH(int, code);
    QFETCH(bool, enable);
    QFETCH(bool, display);
    QFETCH(bool, rxShow);
    QFETCH(QList<int>, types);
    QFETCH(QList<int>, mapping);
    QFETCH(QByteArray, payload);
    QFETCH(int, shownSlot);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, rx2);
    QFETCH(QByteArray, dataShow);

    // Maps codes from 0xF1 up to a definition index and clamps anything past the last definition,
    // e.g. 0xFB - 0xF1 = 10 is cut down to kUserFrameCount - 1.
    const int f = std::min(code - 0xF1, kUserFrameCount - 1);
    m_frames[static_cast<size_t>(f)].enable = enable;
    m_frames[static_cast<size_t>(f)].display = display;
    for (int p = 0; p < types.size(); ++p) {
        m_frames[static_cast<size_t>(f)].itemTypes[static_cast<size_t>(p)] = types[p];
    }
    // Reads the mapping in whole triples only; a trailing one or two numbers would be ignored.
    for (int i = 0; i + 2 < mapping.size(); i += 3) {
        m_slots[static_cast<size_t>(mapping[i])] = {mapping[i + 1], mapping[i + 2]};
    }
    m_user->SetTables(m_frames, m_slots);
    // DataShow is turned on for every case so the dataShow column alone decides whether a line is
    // expected.
    m_user->SetDataShow(true);
    m_user->SetShownSlot(shownSlot);
    m_options.rxShow = rxShow;

    const std::vector<uint8_t> frame = UplinkFrame(static_cast<uint8_t>(code), Bytes(payload));
    Pass(frame);

    std::array<float, kUserValues> expected;
    expected.fill(kUntouched);
    for (const QString& v : values) {
        // Parsing with toFloat gives the same single-precision value the decoder stores, so "nan"
        // becomes a NaN and "123456792" the nearest float; every slot not listed stays at
        // kUntouched.
        expected[v.section('=', 0, 0).toUInt()] = v.section('=', 1).toFloat();
    }
    for (size_t k = 0; k < kUserValues; ++k) {
        const float got = m_state->telemetry.USER_DATA[k];
        // NaN never equals itself, so NaN slots are checked with isnan instead of ==.
        if (std::isnan(expected[k])) {
            QVERIFY2(std::isnan(got), qPrintable(QString("slot %1").arg(k)));
        } else {
            QVERIFY2(got == expected[k], qPrintable(QString("slot %1: %2 != %3").arg(k).arg(got).arg(expected[k])));
        }
    }
    // The sum line is the frame's last byte in upper-case hex followed by CRLF, appended only when
    // some Rx2 text is expected at all.
    const QByteArray sumText =
        rx2.isEmpty() ? QByteArray() : QByteArray(1, char(frame.back())).toHex().toUpper() + "\r\n";
    QCOMPARE(QByteArray::fromStdString(m_state->pending.Rx2Text), rx2 + sumText);
    QCOMPARE(QByteArray::fromStdString(m_state->pending.DataShowText), dataShow);
    // These cases leave waveShow as init set it, so no wave point may advance the sample index.
    QCOMPARE(m_state->WaveSampleIndex, 0);
}

// With the default tables every user code from 0xF1 to 0xFA is ignored: no slot changes and no Rx2
// text is staged. Enabling definition 0 alone then decodes item 0 into slot 0, the default mapping
// of every slot.
void tst_UserDecoder::firstStartDefaultsDecodeNothingUntilEnabled()
{
    m_user->SetTables(m_frames, m_slots);
    for (int code = 0xF1; code <= 0xFA; ++code) {
        Pass(UplinkFrame(static_cast<uint8_t>(code), {0x00, 0x64}));
    }
    QVERIFY(std::all_of(m_state->telemetry.USER_DATA.begin(), m_state->telemetry.USER_DATA.end(),
                        [](float v) { return v == kUntouched; }));
    QVERIFY(m_state->pending.Rx2Text.empty());

    m_frames[0].enable = true;
    m_user->SetTables(m_frames, m_slots);
    Pass(UplinkFrame(0xF1, {0x00, 0x64}));
    QCOMPARE(m_state->telemetry.USER_DATA[0], 100.0f);
    for (size_t k = 1; k < kUserValues; ++k) {
        QCOMPARE(m_state->telemetry.USER_DATA[k], kUntouched);
    }
    // The Rx2 line holds the header and code, the payload length, the grouped item bytes and then
    // the frame's sum byte.
    QCOMPARE(QByteArray::fromStdString(m_state->pending.Rx2Text), QByteArray("AAAAF102 0064 AB\r\n"));
}

// Slot 0 carries item 0 and slot 3 carries the Uint8 item 1 of definition 0, so each frame gives
// two wave points when waveShow is on and none when it is off.
void tst_UserDecoder::wavePointsFollowTheSwitch()
{
    m_frames[0].enable = true;
    m_frames[0].itemTypes[1] = static_cast<int>(ItemType::Uint8);
    m_slots[3] = {0, 1};
    m_user->SetTables(m_frames, m_slots);
    m_state->WaveZoom[0] = 0.5f;
    m_state->WaveSampleIndex = 5;

    // With waveShow off the value is still decoded, but the index stays at 5 and the recorder sees
    // nothing.
    m_options.waveShow = false;
    Pass(UplinkFrame(0xF1, {0x00, 0x64, 0x07}));
    QCOMPARE(m_state->telemetry.USER_DATA[0], 100.0f);
    QCOMPARE(m_state->WaveSampleIndex, 5);
    QVERIFY(m_rec.events.empty());

    m_options.waveShow = true;
    Pass(UplinkFrame(0xF1, {0x00, 0x64, 0x07}));
    Pass(UplinkFrame(0xF1, {0x00, 0xC8, 0x08}));
    // In each event the first number is the slot plus one and the second the sample index. The
    // third is the value scaled by that slot's WaveZoom, 100 × 0.5 = 50 for slot 0; slot 3's 7 and
    // 8 arrive unchanged. Each frame moves the index on by one, 5 to 6 to 7.
    const std::vector<std::string> expected = {"wave 1 5 50.000000", "wave 4 5 7.000000", "wave 1 6 100.000000",
                                               "wave 4 6 8.000000"};
    QCOMPARE(m_rec.events, expected);
    QCOMPARE(m_state->WaveSampleIndex, 7);

    // A frame whose items feed no slot stages nothing and leaves the index alone.
    m_frames[1].enable = true;
    m_user->SetTables(m_frames, m_slots);
    Pass(UplinkFrame(0xF2, {0x00, 0x01}));
    QCOMPARE(m_state->WaveSampleIndex, 7);
}

// The CSV trigger names a slot; a row is written only while CSV_WRITE_ENABLE is set and a frame
// writes that slot. The row is taken at that slot's write, before any later slot of the same frame
// is stored.
void tst_UserDecoder::csvRowHoldsThisSlotsNewValue()
{
    CsvProbe csv(m_state->telemetry);
    m_user->SetCsvSink(&csv);
    m_frames[0].enable = true;
    m_slots[1] = {0, 1};
    m_user->SetTables(m_frames, m_slots);
    m_options.csvTrigger = CsvTriggerForUserSlot(0);

    Pass(UplinkFrame(0xF1, {0x00, 0x64, 0x00, 0x65}));
    QVERIFY2(csv.rows.empty(), "no rows while logging is off");

    m_state->telemetry.CSV_WRITE_ENABLE = true;
    // Resetting the slots shows that the row sees slot 0's new value while slot 1, decoded after
    // it, is still untouched.
    m_state->telemetry.USER_DATA.fill(kUntouched);
    Pass(UplinkFrame(0xF1, {0x00, 0x64, 0x00, 0x65}));
    QCOMPARE(csv.rows.size(), size_t(1));
    QCOMPARE(csv.rows[0][0], 100.0f);
    QCOMPARE(csv.rows[0][1], kUntouched);
    QCOMPARE(m_state->telemetry.USER_DATA[1], 101.0f);

    m_options.csvTrigger = CsvTriggerForUserSlot(1);
    Pass(UplinkFrame(0xF1, {0x00, 0x01, 0x00, 0x02}));
    QCOMPARE(csv.rows.size(), size_t(2));
    QCOMPARE(csv.rows[1][1], 2.0f);

    // No item feeds slot 2, so a trigger on it writes no row.
    m_options.csvTrigger = CsvTriggerForUserSlot(2);
    Pass(UplinkFrame(0xF1, {0x00, 0x01, 0x00, 0x02}));
    QCOMPARE(csv.rows.size(), size_t(2));
}

// DataShow starts off, so the first frame adds nothing. Afterwards each frame appends one line for
// whichever slot is shown at that moment: slot 1, then slot 0 once SetShownSlot changes it.
void tst_UserDecoder::dataShowFollowsSwitchAndShownSlot()
{
    m_frames[0].enable = true;
    m_slots[1] = {0, 1};
    m_user->SetTables(m_frames, m_slots);
    m_user->SetShownSlot(1);
    Pass(UplinkFrame(0xF1, {0x00, 0x64, 0x00, 0x65}));
    QVERIFY2(m_state->pending.DataShowText.empty(), "the value display starts off");
    m_user->SetDataShow(true);
    Pass(UplinkFrame(0xF1, {0x00, 0x64, 0x00, 0x65}));
    m_user->SetShownSlot(0);
    Pass(UplinkFrame(0xF1, {0xFF, 0xFF, 0x00, 0x65}));
    QCOMPARE(QByteArray::fromStdString(m_state->pending.DataShowText), QByteArray("101\r\n-1\r\n"));
}

// SlotOf answers from the look-up built by SetTables, so it reflects only the last tables passed
// in and returns -1 when no slot maps to the pair.
void tst_UserDecoder::newTablesRebuildTheLookUp()
{
    m_frames[0].enable = true;
    m_user->SetTables(m_frames, m_slots);
    QCOMPARE(m_user->SlotOf(0, 0), 0);
    QCOMPARE(m_user->SlotOf(0, 1), -1);
    for (size_t k = 0; k < kUserValues; ++k) {
        // Slot k maps to frame k % kUserFrameCount and item 29 - k, e.g. slot 0 to frame 0, item
        // 29 and slot 9 to frame 9, item 20.
        m_slots[k] = {static_cast<int>(k) % kUserFrameCount, 29 - static_cast<int>(k)};
    }
    m_slots[19] = {10, 0};  // out of range: never matches
    m_user->SetTables(m_frames, m_slots);
    QCOMPARE(m_user->SlotOf(0, 0), -1);
    QCOMPARE(m_user->SlotOf(0, 29), 0);
    QCOMPARE(m_user->SlotOf(9, 20), 9);
    // Slot 19 would otherwise name item 10, and it was overwritten with an out-of-range frame, so
    // nothing answers for this pair.
    QCOMPARE(m_user->SlotOf(9, 10), -1);
}

QTEST_GUILESS_MAIN(tst_UserDecoder)
#include "tst_user_decoder.moc"
