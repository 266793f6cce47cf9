#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/serial_port_service.h"
#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "pty_pair.h"

using telsoren::link::LinkState;
using telsoren::link::LogSink;
using telsoren::link::SerialPortService;
using telsoren::link::testing::PtyPair;
using telsoren::link::testing::TerminalSpeed;

namespace {

const QString kOpenFailed = QStringLiteral("串口打开失败...");
const QString kSendFailed = QStringLiteral("发送失败,请检查串口!!");
const QString kPortLost = QStringLiteral("串口连接已断开,请检查串口!!");

class RecordingLog : public LogSink {
public:
    void AppendLogLine(std::string_view line) override
    {
        lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }
    QStringList lines;
};

QByteArray Bytes(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray ReadAll(SerialPortService& port)
{
    QByteArray bytes(port.BytesWaiting(), Qt::Uninitialized);
    const int n = port.Read(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    bytes.truncate(n);
    return bytes;
}

enum class SendKind { TextHex, TextPlain, Bytes, Plain };

}  // namespace

Q_DECLARE_METATYPE(SendKind)

class tst_SerialPortService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openDrainsStaleInputAndRenewsAck();
    void openWhileOpenChangesNothing();
    void closeStopsEverything();
    void customBaudRate_data();
    void customBaudRate();
    void badBaudTextIsRefusedWithoutLog_data();
    void badBaudTextIsRefusedWithoutLog();
    void missingPortLogsOpenFailure();
    void readerKeepsBytesWhileTickIsHeldUp();
    void receivePassTakesEverythingInOneRead();
    void hexTextToBytes_data();
    void hexTextToBytes();
    void sendCountsWrittenBytes_data();
    void sendCountsWrittenBytes();
    void closedPortSendsNothing();
    void clearResetsRxAndTxOnly();
    void stalledWriteClosesAndLogs();
    void writeAfterMasterClosedFailsOnce();
    void unplugClosesLogsOnceAndStops();
    void writesFromTwoThreadsArriveWholeInOrder();
    void probeStopsAtFirstUsablePort();
    void probeTriesOnlyTwentyEntries();
    void inputWakeSignalsOncePerRead();

private:
    bool Open(const QString& baud = QStringLiteral("500000")) { return m_port->OpenPort(m_pty->SlaveName(), baud); }

    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<LinkState> m_state;
    RecordingLog m_log;
    std::unique_ptr<SerialPortService> m_port;
};

void tst_SerialPortService::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->IsValid());
    m_state = std::make_unique<LinkState>();
    m_log.lines.clear();
    m_port = std::make_unique<SerialPortService>(*m_state, m_log);
}

void tst_SerialPortService::cleanup()
{
    m_port.reset();
    m_pty.reset();
}

void tst_SerialPortService::openDrainsStaleInputAndRenewsAck()
{
    QVERIFY(m_pty->WriteToSlave("stale bytes"));
    m_state->AckEvent.Set();
    QSignalSpy opened(m_port.get(), &SerialPortService::portOpened);

    QVERIFY(Open());
    QVERIFY(m_port->IsOpen());
    QCOMPARE(opened.count(), 1);
    QVERIFY(!m_state->AckEvent.IsSet());
    QVERIFY(m_log.lines.isEmpty());

    const QByteArray fresh = QByteArray::fromHex("AAAA050601F401F401F43E");
    QVERIFY(m_pty->WriteToSlave(fresh));
    QTRY_COMPARE(m_port->BytesWaiting(), fresh.size());
    QCOMPARE(ReadAll(*m_port), fresh);
    QCOMPARE(m_port->BytesWaiting(), 0);
}

void tst_SerialPortService::openWhileOpenChangesNothing()
{
    QVERIFY(Open());
    m_state->AckEvent.Set();
    QSignalSpy opened(m_port.get(), &SerialPortService::portOpened);

    QVERIFY(m_port->OpenPort(QStringLiteral("/dev/no-such-port"), QStringLiteral("9600")));
    QCOMPARE(opened.count(), 0);
    QVERIFY(m_state->AckEvent.IsSet());
    QCOMPARE(m_port->PortName(), m_pty->SlaveName());
    QVERIFY(m_log.lines.isEmpty());
}

void tst_SerialPortService::closeStopsEverything()
{
    QVERIFY(Open());
    QSignalSpy closed(m_port.get(), &SerialPortService::portClosed);
    m_port->ClosePort();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!m_port->IsOpen());

    const std::vector<uint8_t> frame{0xAA, 0xAF};
    QVERIFY(!m_port->WritePlain(frame));
    QVERIFY(!m_port->SendBytes(frame));
    QCOMPARE(m_pty->ReadFromSlave(1, std::chrono::milliseconds(100)), QByteArray());

    m_port->ClosePort();
    QCOMPARE(closed.count(), 1);
    QVERIFY(m_log.lines.isEmpty());

    // The port can be opened again after closing.
    QVERIFY(Open());
}

void tst_SerialPortService::customBaudRate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("speed");
    QTest::addRow("standard") << "115200" << 115200;
    QTest::addRow("no B constant") << "250000" << 250000;
    QTest::addRow("the list's 15200") << "15200" << 15200;
    QTest::addRow("spaces around") << " 500000 " << 500000;
}

void tst_SerialPortService::customBaudRate()
{
    QFETCH(QString, text);
    QFETCH(int, speed);
    QVERIFY(Open(text));
    QCOMPARE(TerminalSpeed(m_pty->SlaveHandle()), speed);
}

void tst_SerialPortService::badBaudTextIsRefusedWithoutLog_data()
{
    QTest::addColumn<QString>("text");
    QTest::addRow("empty") << "";
    QTest::addRow("letters") << "fast";
    QTest::addRow("zero") << "0";
    QTest::addRow("negative") << "-9600";
    QTest::addRow("fraction") << "9600.5";
    QTest::addRow("hex") << "0x2580";
}

void tst_SerialPortService::badBaudTextIsRefusedWithoutLog()
{
    QFETCH(QString, text);
    QSignalSpy rejected(m_port.get(), &SerialPortService::baudTextRejected);
    QSignalSpy opened(m_port.get(), &SerialPortService::portOpened);

    QVERIFY(!Open(text));
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(rejected.at(0).at(0).toString(), text);
    QCOMPARE(opened.count(), 0);
    QVERIFY(!m_port->IsOpen());
    QVERIFY(m_log.lines.isEmpty());
}

void tst_SerialPortService::missingPortLogsOpenFailure()
{
    m_state->AckEvent.Set();
    QSignalSpy opened(m_port.get(), &SerialPortService::portOpened);
    QVERIFY(!m_port->OpenPort(QStringLiteral("/dev/no-such-port"), QStringLiteral("500000")));
    QCOMPARE(m_log.lines, QStringList{kOpenFailed});
    QCOMPARE(opened.count(), 0);
    QVERIFY(!m_port->IsOpen());
    QVERIFY(m_state->AckEvent.IsSet());
}

void tst_SerialPortService::readerKeepsBytesWhileTickIsHeldUp()
{
    QVERIFY(Open());
    // Far more than the system's own input queue holds; nobody reads on the test thread meanwhile.
    QByteArray burst(256 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < burst.size(); ++i) {
        burst[i] = static_cast<char>(i * 7 + i / 251);
    }
    QVERIFY(m_pty->WriteToSlave(burst));
    QTRY_COMPARE(m_port->BytesWaiting(), burst.size());
    QCOMPARE(ReadAll(*m_port), burst);
}

void tst_SerialPortService::receivePassTakesEverythingInOneRead()
{
    QVERIFY(Open());
    const QByteArray frame = QByteArray::fromHex("AAAA050601F401F401F43E");
    QVERIFY(m_pty->WriteToSlave(frame.repeated(3)));
    QTRY_COMPARE(m_port->BytesWaiting(), 3 * frame.size());

    telsoren::link::StandardDecoder decoder(*m_state, {});
    telsoren::link::UplinkAssembler assembler(*m_state, decoder);
    telsoren::link::ReceiveOptions options;
    assembler.ReceivePoll(*m_port, options);
    QCOMPARE(m_state->counters.RxCount.load(), 3 * frame.size());
    QCOMPARE(m_state->counters.PrCount.load(), 3 * frame.size());
    QCOMPARE(m_state->telemetry.VOTAGE1, 5.0f);
    QCOMPARE(QByteArray::fromStdString(m_state->pending.Rx1Text), frame.toHex().toUpper().repeated(3));
    QCOMPARE(m_port->BytesWaiting(), 0);
}

void tst_SerialPortService::hexTextToBytes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("spaced") << QByteArray("AA AF 01") << QByteArray::fromHex("AAAF01");
    QTest::addRow("packed") << QByteArray("AAAF01") << QByteArray::fromHex("AAAF01");
    QTest::addRow("odd digit at end") << QByteArray("ABC") << QByteArray::fromHex("AB0C");
    QTest::addRow("single digits") << QByteArray("A,B") << QByteArray::fromHex("0A0B");
    QTest::addRow("ten BB") << QByteArray("BBBBBBBBBBBBBBBBBBBB") << QByteArray(10, char(0xBB));
    QTest::addRow("no digits") << QByteArray("xyz") << QByteArray();
    QTest::addRow("empty") << QByteArray() << QByteArray();
    QTest::addRow("0x prefix") << QByteArray("0x12") << QByteArray::fromHex("0012");
    QTest::addRow("lower case") << QByteArray("aa bf") << QByteArray::fromHex("AABF");
    QTest::addRow("multi-byte separator") << QByteArray("A中B") << QByteArray::fromHex("0A0B");
    QTest::addRow("leading noise") << QByteArray("  \r\nFF") << QByteArray::fromHex("FF");
}

void tst_SerialPortService::hexTextToBytes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Bytes(SerialPortService::HexTextToBytes(text.toStdString())), bytes);
}

void tst_SerialPortService::sendCountsWrittenBytes_data()
{
    QTest::addColumn<SendKind>("kind");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("counted");
    QTest::addRow("hex text") << SendKind::TextHex << QByteArray("AA AF 01") << QByteArray::fromHex("AAAF01") << 3;
    QTest::addRow("hex without digits") << SendKind::TextHex << QByteArray("zz") << QByteArray() << 0;
    QTest::addRow("plain text") << SendKind::TextPlain << QByteArray("abc\r\n") << QByteArray("abc\r\n") << 5;
    QTest::addRow("empty text") << SendKind::TextPlain << QByteArray() << QByteArray() << 0;
    QTest::addRow("chinese in code page 936")
        << SendKind::TextPlain << QByteArray("中文") << QByteArray::fromHex("D6D0CEC4") << 4;
    QTest::addRow("bytes") << SendKind::Bytes << QByteArray::fromHex("0102FF") << QByteArray::fromHex("0102FF") << 3;
    QTest::addRow("plain write is not counted")
        << SendKind::Plain << QByteArray::fromHex("AAAF0101015C") << QByteArray::fromHex("AAAF0101015C") << 0;
}

void tst_SerialPortService::sendCountsWrittenBytes()
{
    QFETCH(SendKind, kind);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, wire);
    QFETCH(int, counted);
    QVERIFY(Open());
    m_state->counters.TxCount = 100;

    const std::string text = input.toStdString();
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(input.constData()),
                                         static_cast<size_t>(input.size()));
    bool sent = false;
    switch (kind) {
        case SendKind::TextHex:
            sent = m_port->SendText(text, true);
            break;
        case SendKind::TextPlain:
            sent = m_port->SendText(text, false);
            break;
        case SendKind::Bytes:
            sent = m_port->SendBytes(bytes);
            break;
        case SendKind::Plain:
            sent = m_port->WritePlain(bytes);
            break;
    }
    QVERIFY(sent);
    QCOMPARE(m_state->counters.TxCount.load(), 100 + counted);
    QCOMPARE(m_pty->ReadFromSlave(wire.size() + 1, std::chrono::milliseconds(wire.isEmpty() ? 100 : 500)), wire);
    QVERIFY(m_log.lines.isEmpty());
}

void tst_SerialPortService::closedPortSendsNothing()
{
    QVERIFY(!m_port->SendText("AA", true));
    QVERIFY(!m_port->SendText("text", false));
    const std::vector<uint8_t> bytes{1, 2};
    QVERIFY(!m_port->SendBytes(bytes));
    QCOMPARE(m_state->counters.TxCount.load(), 0);
    QVERIFY(m_log.lines.isEmpty());
}

void tst_SerialPortService::clearResetsRxAndTxOnly()
{
    m_state->counters.RxCount = 10;
    m_state->counters.TxCount = 20;
    m_state->counters.PrCount = 30;
    m_port->ClearCounters();
    QCOMPARE(m_state->counters.RxCount.load(), 0);
    QCOMPARE(m_state->counters.TxCount.load(), 0);
    QCOMPARE(m_state->counters.PrCount.load(), 30);
}

void tst_SerialPortService::stalledWriteClosesAndLogs()
{
    // Nobody reads the master, so the driver's queue fills and the write cannot finish.
    QVERIFY(Open(QStringLiteral("4000000")));
    QSignalSpy closed(m_port.get(), &SerialPortService::portClosed);
    QSignalSpy lost(m_port.get(), &SerialPortService::portLost);
    const std::vector<uint8_t> flood(400 * 1024, 0x55);

    QVERIFY(!m_port->SendBytes(flood));
    QVERIFY(!m_port->IsOpen());
    QCOMPARE(m_log.lines, QStringList{kSendFailed});
    QCOMPARE(m_state->counters.TxCount.load(), 0);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(lost.count(), 0);
}

void tst_SerialPortService::writeAfterMasterClosedFailsOnce()
{
    QVERIFY(Open());
    QSignalSpy closed(m_port.get(), &SerialPortService::portClosed);
    m_pty->CloseMaster();

    QVERIFY(!m_port->SendText("AA AF", true));
    QVERIFY(!m_port->SendText("AA AF", true));
    QTRY_VERIFY(!m_port->IsOpen());
    QTest::qWait(100);
    // Whichever noticed first, the failed write or the reader, reports it; the other stays quiet.
    QCOMPARE(m_log.lines.size(), 1);
    QVERIFY(m_log.lines.first() == kSendFailed || m_log.lines.first() == kPortLost);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(m_state->counters.TxCount.load(), 0);
}

void tst_SerialPortService::unplugClosesLogsOnceAndStops()
{
    QVERIFY(Open());
    QSignalSpy closed(m_port.get(), &SerialPortService::portClosed);
    QSignalSpy lost(m_port.get(), &SerialPortService::portLost);
    m_pty->CloseMaster();

    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!m_port->IsOpen());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(m_log.lines, QStringList{kPortLost});

    // Later writes go nowhere and report nothing more.
    const std::vector<uint8_t> frame{0xAA, 0xAF, 0x03};
    QVERIFY(!m_port->WritePlain(frame));
    QVERIFY(!m_port->SendBytes(frame));
    QTest::qWait(200);
    QCOMPARE(m_log.lines.size(), 1);
    QCOMPARE(lost.count(), 1);

    m_port->ClosePort();
    QCOMPARE(closed.count(), 1);
}

void tst_SerialPortService::writesFromTwoThreadsArriveWholeInOrder()
{
    QVERIFY(Open());
    constexpr int kFrames = 400;
    constexpr int kFrameSize = 56;
    auto writer = [this](uint8_t tag) {
        std::vector<uint8_t> frame(kFrameSize, tag);
        for (int i = 0; i < kFrames; ++i) {
            frame[1] = static_cast<uint8_t>(i >> 8);
            frame[2] = static_cast<uint8_t>(i & 0xFF);
            if (!m_port->WritePlain(frame)) {
                return;
            }
        }
    };
    std::thread first(writer, uint8_t{0xA1});
    std::thread second(writer, uint8_t{0xB2});
    const QByteArray wire = m_pty->ReadFromSlave(2 * kFrames * kFrameSize);
    first.join();
    second.join();

    QCOMPARE(wire.size(), 2 * kFrames * kFrameSize);
    int next[2] = {0, 0};
    for (qsizetype at = 0; at < wire.size(); at += kFrameSize) {
        const auto tag = static_cast<uint8_t>(wire[at]);
        QVERIFY2(tag == 0xA1 || tag == 0xB2, "frame does not start at a frame boundary");
        const int sequence = (static_cast<uint8_t>(wire[at + 1]) << 8) | static_cast<uint8_t>(wire[at + 2]);
        for (int k = 3; k < kFrameSize; ++k) {
            QCOMPARE(static_cast<uint8_t>(wire[at + k]), tag);
        }
        int& expected = next[tag == 0xA1 ? 0 : 1];
        QCOMPARE(sequence, expected);
        ++expected;
    }
    QCOMPARE(next[0], kFrames);
    QCOMPARE(next[1], kFrames);
}

void tst_SerialPortService::probeStopsAtFirstUsablePort()
{
    PtyPair later;
    QVERIFY(later.IsValid());
    const QStringList candidates{"/dev/no-such-port1", "/dev/no-such-port2", m_pty->SlaveName(), later.SlaveName()};
    QCOMPARE(m_port->ProbePorts(candidates), QStringList{m_pty->SlaveName()});
    QVERIFY(!m_port->IsOpen());
    QVERIFY(m_log.lines.isEmpty());

    // The probe let the port go again.
    QVERIFY(Open());
    QCOMPARE(m_port->ProbePorts(candidates), QStringList{m_pty->SlaveName()});
    QVERIFY(m_port->IsOpen());
}

void tst_SerialPortService::probeTriesOnlyTwentyEntries()
{
    QStringList candidates;
    for (int i = 1; i <= SerialPortService::kProbeLimit; ++i) {
        candidates << QStringLiteral("/dev/no-such-port%1").arg(i);
    }
    candidates << m_pty->SlaveName();
    QCOMPARE(m_port->ProbePorts(candidates), QStringList());
    candidates.removeFirst();
    QCOMPARE(m_port->ProbePorts(candidates), QStringList{m_pty->SlaveName()});
}

// While a transfer waits, arriving bytes announce themselves once until the receive pass has read them.
void tst_SerialPortService::inputWakeSignalsOncePerRead()
{
    QVERIFY(Open());
    QSignalSpy arrived(m_port.get(), &SerialPortService::inputArrived);
    QVERIFY(m_pty->WriteToSlave("quiet"));
    QTRY_COMPARE(m_port->BytesWaiting(), 5);
    m_port->SetInputWake(true);
    QVERIFY(m_pty->WriteToSlave("one"));
    QTRY_COMPARE(arrived.count(), 1);
    QVERIFY(m_pty->WriteToSlave("two"));
    QTRY_COMPARE(m_port->BytesWaiting(), 11);
    QCOMPARE(ReadAll(*m_port), QByteArray("quietonetwo"));
    QVERIFY(m_pty->WriteToSlave("three"));
    QTRY_COMPARE(arrived.count(), 2);
    m_port->SetInputWake(false);
    ReadAll(*m_port);
    QVERIFY(m_pty->WriteToSlave("four"));
    QTRY_COMPARE(m_port->BytesWaiting(), 4);
    // Only the first two writes with the wake on were announced: before a read, once.
    QCOMPARE(arrived.count(), 2);
}

QTEST_GUILESS_MAIN(tst_SerialPortService)
#include "tst_serial_port_service.moc"
