/*
 * Checks the byte frames sent down to the flight controller. Each frame is AA AF, a function byte,
 * a payload length, the payload, and a one-byte sum of everything before it. Command frames go
 * through a FrameWriter, and they add their length to LinkCounters::TxCount only when the port is
 * open and the write succeeds. PID and RC frames are built as byte vectors holding big-endian
 * 16-bit words. HexTextToBytes turns typed hex text into bytes.
 */
#include <QTest>
#include <array>
#include <vector>

#include "link/downlink_frames.h"

using namespace telsoren::link;

namespace {

QByteArray Bytes(std::span<const uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Keeps every frame handed to WritePlain, even one whose write then reports failure, so a row can
// tell a frame never written from one written but refused.
class RecordingWriter : public FrameWriter {
public:
    bool IsOpen() const override { return open; }
    bool WritePlain(std::span<const uint8_t> bytes) override
    {
        writes << Bytes(bytes);
        return succeed;
    }
    bool open = true;
    bool succeed = true;
    QList<QByteArray> writes;
};

enum class Command { Calibrate, Read };

}  // namespace

Q_DECLARE_METATYPE(Command)

class tst_DownlinkFrames : public QObject {
    Q_OBJECT

private slots:
    void commandFrames_data();
    void commandFrames();
    void pidFrames_data();
    void pidFrames();
    void pidFrameRejectsWrongShape_data();
    void pidFrameRejectsWrongShape();
    void rcFrame_data();
    void rcFrame();
    void hexTextToBytes_data();
    void hexTextToBytes();
};

void tst_DownlinkFrames::commandFrames_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("writeSucceeds");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("counted");
    const auto hex = [](const char* text) { return QByteArray::fromHex(text); };
    // Calibration is function 01 with a one-byte payload, the code. The sum for the accelerometer
    // is AA + AF + 01 + 01 + 01 = 0x15C, whose low byte 5C ends the frame.
    QTest::addRow("accelerometer") << Command::Calibrate << 0x01 << true << true << hex("AAAF0101015C") << 6;
    QTest::addRow("gyroscope") << Command::Calibrate << 0x02 << true << true << hex("AAAF0101025D") << 6;
    QTest::addRow("compass") << Command::Calibrate << 0x04 << true << true << hex("AAAF0101045F") << 6;
    QTest::addRow("barometer zero") << Command::Calibrate << 0x05 << true << true << hex("AAAF01010560") << 6;
    // Reading is function 02, so its sum is one more than calibration's with the same code: 5D.
    QTest::addRow("read all PID") << Command::Read << 0x01 << true << true << hex("AAAF0201015D") << 6;
    QTest::addRow("port closed") << Command::Calibrate << 0x01 << false << true << QByteArray() << 0;
    // The frame is built and written, but a failed write adds nothing to TxCount.
    QTest::addRow("write fails") << Command::Read << 0x01 << true << false << hex("AAAF0201015D") << 0;
}

void tst_DownlinkFrames::commandFrames()
{
    QFETCH(Command, command);
    QFETCH(int, code);
    QFETCH(bool, open);
    QFETCH(bool, writeSucceeds);
    QFETCH(QByteArray, frame);
    QFETCH(int, counted);

    RecordingWriter port;
    port.open = open;
    port.succeed = writeSucceeds;
    LinkCounters counters;
    // A nonzero start shows that the byte count is added to TxCount, not stored in it.
    counters.TxCount = 7;
    const auto send = [&] {
        return command == Command::Calibrate ? SendCalibrateCommand(port, counters, static_cast<CalibrateCommand>(code))
                                             : SendReadCommand(port, counters, static_cast<ReadRequest>(code));
    };

    QCOMPARE(send(), open && writeSucceeds);
    QCOMPARE(port.writes, frame.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{frame});
    QCOMPARE(counters.TxCount.load(), 7 + counted);

    // Every press sends its own frame.
    send();
    // A repeat sends the frame again and counts it again, so after two sends TxCount is 7 + 12 for
    // the open rows and still 7 for the failing ones.
    QCOMPARE(counters.TxCount.load(), 7 + 2 * counted);
}

void tst_DownlinkFrames::pidFrames_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QByteArray>("frame");
    // Group 1 is function 10, and length 12 hex is nine values of two bytes each; 150 goes out as
    // 00 96.
    QTest::addRow("roll pitch yaw 150 2 100") << 1 << QList<int>{150, 2, 100, 150, 2, 100, 150, 2, 100}
                                              << QByteArray::fromHex(
                                                     "AAAF1012009600020064009600020064009600020064"
                                                     "6F");
    // 65500 goes out as FF DC and 256 as 01 00, high byte first.
    QTest::addRow("edges of the spin range") << 2 << QList<int>{65500, 0, 256, 1, 255, 65500, 0, 0, 0}
                                             << QByteArray::fromHex(
                                                    "AAAF1112FFDC00000100000100FFFFDC000000000000"
                                                    "33");
    // Group g is function 0x0F + g. With all values zero the sum is AA + AF + 14 + 12 = 0x17F, and
    // its low byte is 7F.
    QTest::addRow("group 5 is function 0x14") << 5 << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0}
                                              << QByteArray::fromHex(
                                                     "AAAF1412000000000000000000000000000000000000"
                                                     "7F");
    QTest::addRow("group 6 carries two rows") << 6 << QList<int>{1, 2, 3, 4, 5, 6}
                                              << QByteArray::fromHex(
                                                     "AAAF150C000100020003000400050006"
                                                     "8F");
}

void tst_DownlinkFrames::pidFrames()
{
    QFETCH(int, group);
    QFETCH(QList<int>, values);
    QFETCH(QByteArray, frame);
    const std::vector<int> input(values.begin(), values.end());
    const auto built = BuildPidFrame(group, input);
    QCOMPARE(Bytes(built), frame);
    // A frame is 4 header bytes, the payload and the sum: 4 + 18 + 1 = 23, or 4 + 12 + 1 = 17 for
    // group 6 with its six values.
    QCOMPARE(built.size(), group == 6 ? size_t{17} : size_t{23});
}

void tst_DownlinkFrames::pidFrameRejectsWrongShape_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("count");
    // Groups outside 1 to 6, or a value count other than nine (six for group 6), give an empty
    // frame.
    QTest::addRow("group 0") << 0 << 9;
    QTest::addRow("group 7") << 7 << 9;
    QTest::addRow("six values for group 1") << 1 << 6;
    QTest::addRow("nine values for group 6") << 6 << 9;
}

void tst_DownlinkFrames::pidFrameRejectsWrongShape()
{
    QFETCH(int, group);
    QFETCH(int, count);
    const std::vector<int> values(static_cast<size_t>(count), 100);
    QVERIFY(BuildPidFrame(group, values).empty());
}

void tst_DownlinkFrames::rcFrame_data()
{
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QByteArray>("frame");
    // RC is function 03 with ten two-byte channels, length 14 hex; 1000 goes out as 03 E8 and 1500
    // as 05 DC.
    QTest::addRow("throttle low, rest centred")
        << QList<int>{1000, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500}
        << QByteArray::fromHex(
               "AAAF0314"
               "03E8" +
               QByteArray("05DC").repeated(9) + "44");
    // Values are cut to 16 bits, so -1 and 65535 both send FF FF.
    QTest::addRow("negative goes out as two's complement")
        << QList<int>{-1, 0, 0, 0, 0, 0, 0, 0, 0, 65535}
        << QByteArray::fromHex("AAAF0314FFFF" + QByteArray("0000").repeated(8) +
                               "FFFF"
                               "6C");
}

void tst_DownlinkFrames::rcFrame()
{
    QFETCH(QList<int>, values);
    QFETCH(QByteArray, frame);
    std::array<int, kRcChannels> input{};
    std::copy(values.begin(), values.end(), input.begin());
    QCOMPARE(Bytes(BuildRcFrame(input)), frame);
}

void tst_DownlinkFrames::hexTextToBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Any character that is not a hex digit separates runs of digits, and the digits within a run
    // pair up from the left.
    QTest::addRow("spaced") << QByteArray("AA AF 01") << QByteArray::fromHex("AAAF01");
    QTest::addRow("packed") << QByteArray("AAAF01") << QByteArray::fromHex("AAAF01");
    // A digit left over at the end of a run becomes a byte of its own, so ABC gives AB then 0C.
    QTest::addRow("odd digit at end") << QByteArray("ABC") << QByteArray::fromHex("AB0C");
    QTest::addRow("single digits") << QByteArray("A,B") << QByteArray::fromHex("0A0B");
    QTest::addRow("ten BB") << QByteArray("BBBBBBBBBBBBBBBBBBBB") << QByteArray(10, char(0xBB));
    QTest::addRow("no digits") << QByteArray("xyz") << QByteArray();
    QTest::addRow("empty") << QByteArray() << QByteArray();
    // The x separates, so the lone 0 before it becomes the byte 00.
    QTest::addRow("0x prefix") << QByteArray("0x12") << QByteArray::fromHex("0012");
    QTest::addRow("lower case") << QByteArray("aa bf") << QByteArray::fromHex("AABF");
    // A multi-byte character between digits separates them like any other non-digit.
    QTest::addRow("multi-byte separator") << QByteArray("A中B") << QByteArray::fromHex("0A0B");
    QTest::addRow("leading noise") << QByteArray("  \r\nFF") << QByteArray::fromHex("FF");
}

void tst_DownlinkFrames::hexTextToBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Bytes(HexTextToBytes(text.toStdString())), bytes);
}

QTEST_GUILESS_MAIN(tst_DownlinkFrames)
#include "tst_downlink_frames.moc"
