/*
 * Drives SerialPortService against a pseudo-terminal pair. It checks opening, closing, baud
 * parsing, counted and uncounted sends, stalled writes, a lost line, the bounded input backlog,
 * port probing and the port thread's scheduling. Each test runs once per WritePath row from
 * initTestCase_data. init builds a fresh pty, LinkState, RecordingLog and service, and cleanup
 * destroys the service before the pty. Opening and probing complete on the port's thread, so the
 * helpers Open, Probe and Settle wait for the service's signals instead of assuming an immediate
 * result. Logged lines collect in m_log and are compared exactly with the message constants.
 */
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/port_writer.h"
#include "link/read_pace.h"
#include "link/serial_port_service.h"
#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "pty_pair.h"

using telsoren::link::LinkState;
using telsoren::link::LogSink;
using telsoren::link::ReadPace;
using telsoren::link::SerialPortService;
using telsoren::link::testing::PtyPair;
using telsoren::link::testing::TerminalSpeed;

namespace {

// Expected log lines, compared exactly with what the service appends to its LogSink: open failure,
// failed send, lost connection, and input dropped because the backlog is full.
const QString kOpenFailed = QStringLiteral("串口打开失败...");
const QString kSendFailed = QStringLiteral("发送失败,请检查串口!!");
const QString kPortLost = QStringLiteral("串口连接已断开,请检查串口!!");
const QString kInputDropped = QStringLiteral("接收过快,接收缓冲已满,超出的数据已丢弃!");

// LogSink that keeps every appended line as text so a test can compare the whole log; init clears
// it before each test.
class RecordingLog : public LogSink {
public:
    void AppendLogLine(std::string_view line) override
    {
        // Converts with an explicit length because a string_view need not end in a null byte.
        lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }
    QStringList lines;
};

// Sizes the buffer from BytesWaiting and truncates to the count Read returns, so a shorter read
// yields only the bytes actually taken.
QByteArray ReadAll(SerialPortService& port)
{
    QByteArray bytes(port.BytesWaiting(), Qt::Uninitialized);
    const int n = port.Read(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    bytes.truncate(n);
    return bytes;
}

// SendKind picks the send entry point in sendCountsWrittenBytes; Writer picks where
// stalledWriteClosesAndLogs issues its flood from.
enum class SendKind { TextHex, TextPlain, Bytes, Plain };
enum class Writer { UserInterface, Worker, QueueFull };

// Counts the turns of the event loop of the thread that makes it.
struct Ticker {
    Ticker()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        // A tick every 10 ms, counted only while the creating thread's event loop turns; for
        // example, 20 more ticks mean that loop ran for about 200 ms.
        timer.start(10);
    }
    QTimer timer;
    int ticks = 0;
};

// An adapter that takes its time to open: held until released, or for five seconds at most.
SerialPortService::PortOpener HeldOpener(std::shared_ptr<std::atomic<bool>> released,
                                         std::shared_ptr<std::atomic<bool>> gaveUp)
{
    // Polls the release flag every millisecond and records in gaveUp whether the five-second
    // limit, not the release, ended the wait. It then opens the port read-write as usual.
    return [released, gaveUp](QSerialPort& port) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!*released && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        *gaveUp = !*released;
        return port.open(QIODevice::ReadWrite);
    };
}

// Upper bound in milliseconds for waits on outcomes that arrive from the port's thread; passing
// runs finish long before it.
constexpr int kGenerousMs = 10000;

}  // namespace

// Registration lets these types serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(SendKind)
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(SerialPortService::WritePath)

class tst_SerialPortService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data();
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
    void sendCountsWrittenBytes_data();
    void sendCountsWrittenBytes();
    void closedPortSendsNothing();
    void clearResetsRxAndTxOnly();
    void stalledWriteClosesAndLogs_data();
    void stalledWriteClosesAndLogs();
    void queuedWritesShareTheLineTime();
    void writeAfterMasterClosedFailsOnce();
    void unplugClosesLogsOnceAndStops();
    void writesFromTwoThreadsArriveWholeInOrder_data();
    void writesFromTwoThreadsArriveWholeInOrder();
    void openingLeavesEventLoopRunning_data();
    void openingLeavesEventLoopRunning();
    void closeGivesUpAnOpeningUnderWay();
    void backlogIsBoundedAndDropsAreLoggedOncePerEpisode();
    void probeStopsAtFirstUsablePort();
    void probeTriesOnlyTwentyEntries();
    void inputWakeSignalsOncePerRead();
    void trickleArrivesWholeWhileReadInPasses_data();
    void trickleArrivesWholeWhileReadInPasses();
    void portThreadRaisedWherePermitted();

private:
    // Opens the pty and waits for the outcome; true when it opened.
    bool Open(const QString& baud = QStringLiteral("500000"))
    {
        // The spy exists before OpenPort is called, so a failure signalled quickly is not missed.
        QSignalSpy failed(m_port.get(), &SerialPortService::portOpenFailed);
        // A false return means OpenPort refused at once, as with bad baud text, and no signal will
        // follow.
        if (!m_port->OpenPort(m_pty->SlaveName(), baud)) {
            return false;
        }
        // Stops at either outcome and then requires the port to be open, so a failed open returns
        // false promptly instead of waiting out the ten seconds.
        return QTest::qWaitFor([&] { return m_port->IsOpen() || failed.count() > 0; }, kGenerousMs) && m_port->IsOpen();
    }
    QStringList Probe(const QStringList& candidates)
    {
        // Returns the list carried by the first portsProbed signal. If none arrives in time it
        // returns a single "no answer" entry, which matches no expected list.
        QSignalSpy probed(m_port.get(), &SerialPortService::portsProbed);
        m_port->ProbePorts(candidates);
        if (!probed.wait(kGenerousMs) && probed.isEmpty()) {
            return {QStringLiteral("no answer")};
        }
        return probed.at(0).at(0).toStringList();
    }
    // Waits until the port's thread has done everything asked of it before and its news has arrived.
    bool Settle()
    {
        // An empty probe touches no port. Its answer comes back only after the port thread has
        // handled every request queued before it, so receiving it means earlier work and its
        // signals are done.
        QSignalSpy probed(m_port.get(), &SerialPortService::portsProbed);
        m_port->ProbePorts({});
        return probed.wait(kGenerousMs) || probed.count() > 0;
    }

    // Each test gets new instances from init; m_port holds references to m_state and m_log, which
    // outlive it here.
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<LinkState> m_state;
    RecordingLog m_log;
    std::unique_ptr<SerialPortService> m_port;
    // Raised by the trickle test's guard to free its feeder thread from a quiet-spell wait when
    // the test ends early.
    std::atomic<bool> m_stopFeeding{false};
};

// Every test runs over both ways of writing, so the portable one other platforms use is proven here too.
void tst_SerialPortService::initTestCase_data()
{
    // Global column: init reads it with QFETCH_GLOBAL, so every test function runs once per row.
    QTest::addColumn<SerialPortService::WritePath>("writePath");
    QTest::addRow("native writes") << SerialPortService::WritePath::Native;
    QTest::addRow("portable writes") << SerialPortService::WritePath::Portable;
}

void tst_SerialPortService::init()
{
    QFETCH_GLOBAL(SerialPortService::WritePath, writePath);
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->IsValid());
    m_state = std::make_unique<LinkState>();
    m_log.lines.clear();
    // The third argument is left null; only the current row's write path differs between runs.
    m_port = std::make_unique<SerialPortService>(*m_state, m_log, nullptr, writePath);
}

void tst_SerialPortService::cleanup()
{
    // The service goes first, while the pty it may hold open still exists.
    m_port.reset();
    m_pty.reset();
}

void tst_SerialPortService::openDrainsStaleInputAndRenewsAck()
{
    // Bytes written before the open must be gone afterwards. A set AckEvent must be cleared by
    // opening, and a clean open logs nothing.
    QVERIFY(m_pty->WriteToSlave("stale bytes"));
    m_state->AckEvent.Set();
    QSignalSpy opened(m_port.get(), &SerialPortService::portOpened);

    QVERIFY(Open());
    QVERIFY(m_port->IsOpen());
    QCOMPARE(opened.count(), 1);
    QVERIFY(!m_state->AckEvent.IsSet());
    QVERIFY(m_log.lines.isEmpty());

    // A frame written after the open arrives whole; the same 11 bytes are decoded in
    // receivePassTakesEverythingInOneRead.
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

    // Returns true yet changes nothing: while open, another name and baud are ignored, the port
    // name stays, AckEvent is not renewed and nothing is logged.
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
    // portClosed is counted right after ClosePort returns, so the signal is emitted before the
    // call returns.
    m_port->ClosePort();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!m_port->IsOpen());

    const std::vector<uint8_t> frame{0xAA, 0xAF};
    // Both the uncounted and the counted write refuse once closed. Settle then lets anything
    // queued run, and a zero-timeout read proves nothing reached the line.
    QVERIFY(!m_port->WritePlain(frame));
    QVERIFY(!m_port->SendBytes(frame));
    QVERIFY(Settle());
    QCOMPARE(m_pty->ReadFromSlave(1, std::chrono::milliseconds(0)), QByteArray());

    // A second close emits no second portClosed.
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
    // Rows cover a standard rate, rates that are not in a fixed standard list, and text with
    // spaces that must be trimmed before parsing.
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
    // TerminalSpeed reads the speed actually set on the slave terminal, proving the rate reached
    // the device.
    QCOMPARE(TerminalSpeed(m_pty->SlaveHandle()), speed);
}

void tst_SerialPortService::badBaudTextIsRefusedWithoutLog_data()
{
    QTest::addColumn<QString>("text");
    // Every row must be refused synchronously: OpenPort returns false, baudTextRejected carries
    // the text unchanged, and nothing opens or logs.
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

    // Open returns false immediately here, because OpenPort itself refused.
    QVERIFY(!Open(text));
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(rejected.at(0).at(0).toString(), text);
    QCOMPARE(opened.count(), 0);
    QVERIFY(!m_port->IsOpen());
    QVERIFY(m_log.lines.isEmpty());
}

void tst_SerialPortService::missingPortLogsOpenFailure()
{
    // The AckEvent set beforehand must still be set afterwards, showing a failed open does not
    // renew it. The failure arrives later through portOpenFailed with exactly one log line.
    m_state->AckEvent.Set();
    QSignalSpy opened(m_port.get(), &SerialPortService::portOpened);
    QSignalSpy failed(m_port.get(), &SerialPortService::portOpenFailed);
    QVERIFY(m_port->OpenPort(QStringLiteral("/dev/no-such-port"), QStringLiteral("500000")));
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(m_log.lines, QStringList{kOpenFailed});
    QCOMPARE(opened.count(), 0);
    QVERIFY(!m_port->IsOpen());
    QVERIFY(m_state->AckEvent.IsSet());
}

void tst_SerialPortService::readerKeepsBytesWhileTickIsHeldUp()
{
    // The reader on the port's thread moves bytes into the service's own backlog while the test
    // thread reads nothing, so all 256 KiB arrive.
    QVERIFY(Open());
    // Far more than the system's own input queue holds; nobody reads on the test thread meanwhile.
    QByteArray burst(256 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < burst.size(); ++i) {
        // The pattern varies with position, so a lost, doubled or moved byte changes the
        // comparison.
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

    // The decoder gets no sinks. One ReceivePoll must take all three frames in a single pass: Rx
    // and Pr counts of 33 each, VOTAGE1 from the frame, and Rx1Text as the upper-case hex of all
    // 33 bytes.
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

void tst_SerialPortService::sendCountsWrittenBytes_data()
{
    QTest::addColumn<SendKind>("kind");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("counted");
    // counted is the rise in TxCount. "AA AF 01" skips spaces and sends three bytes. Text with no
    // hex digits sends nothing yet still returns true, and WritePlain writes without counting.
    QTest::addRow("hex text") << SendKind::TextHex << QByteArray("AA AF 01") << QByteArray::fromHex("AAAF01") << 3;
    QTest::addRow("hex without digits") << SendKind::TextHex << QByteArray("zz") << QByteArray() << 0;
    QTest::addRow("plain text") << SendKind::TextPlain << QByteArray("abc\r\n") << QByteArray("abc\r\n") << 5;
    QTest::addRow("empty text") << SendKind::TextPlain << QByteArray() << QByteArray() << 0;
    // Plain text is converted to code page 936 before sending, so these two characters go out as
    // four bytes.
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
    // TxCount starts at 100, so the test sees a rise of exactly counted rather than a reset.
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
    // Reads exactly the expected bytes from the slave; for rows that send nothing, wire is empty.
    QCOMPARE(m_pty->ReadFromSlave(wire.size()), wire);
    // The count may be updated after the bytes appear, so it is awaited first. It is checked again
    // after Settle to catch any late extra count.
    QTRY_COMPARE(m_state->counters.TxCount.load(), 100 + counted);
    QVERIFY(Settle());
    QCOMPARE(m_state->counters.TxCount.load(), 100 + counted);
    // Nothing more went out.
    QCOMPARE(m_pty->ReadFromSlave(1, std::chrono::milliseconds(0)), QByteArray());
    QVERIFY(m_log.lines.isEmpty());
}

void tst_SerialPortService::closedPortSendsNothing()
{
    // With no open port every counted send returns false, leaves TxCount at zero and logs nothing.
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
    // ClearCounters zeroes the received and sent counts but keeps PrCount.
    m_port->ClearCounters();
    QCOMPARE(m_state->counters.RxCount.load(), 0);
    QCOMPARE(m_state->counters.TxCount.load(), 0);
    QCOMPARE(m_state->counters.PrCount.load(), 30);
}

void tst_SerialPortService::stalledWriteClosesAndLogs_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addRow("user-interface thread") << Writer::UserInterface;
    QTest::addRow("worker thread") << Writer::Worker;
    QTest::addRow("queue full") << Writer::QueueFull;
}

void tst_SerialPortService::stalledWriteClosesAndLogs()
{
    QFETCH(Writer, writer);
    // Nobody reads the master, so the driver's queue fills and the write cannot finish.
    QVERIFY(Open(QStringLiteral("4000000")));
    QSignalSpy closed(m_port.get(), &SerialPortService::portClosed);
    QSignalSpy lost(m_port.get(), &SerialPortService::portLost);
    const std::vector<uint8_t> flood(400 * 1024, 0x55);
    // Created on the test thread, so its ticks measure that thread's event loop while the write is
    // outstanding.
    Ticker ticker;

    std::atomic<int> workerSent{-1};
    std::thread worker;
    // Joins the worker on every exit, including an early return from a failed QVERIFY, so no
    // joinable std::thread is destroyed.
    auto joinWorker = qScopeGuard([&] {
        if (worker.joinable()) {
            worker.join();
        }
    });
    switch (writer) {
        case Writer::UserInterface:
            QVERIFY(m_port->SendBytes(flood));
            break;
        case Writer::Worker:
            // The worker's SendBytes returns only once the outcome is known; a false return stores
            // 0.
            worker = std::thread([&] { workerSent = m_port->SendBytes(flood) ? 1 : 0; });
            break;
        case Writer::QueueFull: {
            QVERIFY(m_port->SendBytes(flood));
            // With the flood still queued, another kWriteQueueLimit bytes is refused. The close
            // that follows may already have happened when SendBytes returns, which the next check
            // allows for this row.
            const std::vector<uint8_t> more(SerialPortService::kWriteQueueLimit, 0x66);
            QVERIFY(!m_port->SendBytes(more));
            break;
        }
    }
    const int ticksAtReturn = ticker.ticks;
    QVERIFY(m_port->IsOpen() || writer == Writer::QueueFull);
    // Exactly one close in every row; portLost stays silent because a stalled write counts as a
    // send failure, not a lost line.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kGenerousMs);
    if (writer != Writer::QueueFull) {
        // The event loop ran on while the write waited out its time-out of a second and more.
        QVERIFY2(ticker.ticks - ticksAtReturn >= 20, qPrintable(QString::number(ticker.ticks - ticksAtReturn)));
    }
    if (worker.joinable()) {
        worker.join();
        QCOMPARE(workerSent.load(), 0);
    }
    QVERIFY(Settle());
    QVERIFY(!m_port->IsOpen());
    QCOMPARE(m_log.lines, QStringList{kSendFailed});
    // Nothing of the failed flood is counted as sent.
    QCOMPARE(m_state->counters.TxCount.load(), 0);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(lost.count(), 0);
}

// A long write and two short ones queued at once at 9600 baud, on a line that holds everything until its
// line time (4.4 s) has passed: the short ones go out far past their own allowance (a second and twice
// 67 ms) but within that of everything queued up to them. None fails, and the port stays open.
void tst_SerialPortService::queuedWritesShareTheLineTime()
{
    // 9600 baud at ten bits a byte is 960 bytes a second, so the 4224 queued bytes below give
    // lineMs = 4224 * 1000 / 960 = 4400.
    constexpr int kLineBytesPerSecond = 960;
    QVERIFY(Open(QStringLiteral("9600")));
    QSignalSpy closed(m_port.get(), &SerialPortService::portClosed);
    // The pty holds back everything written until released, so all three writes stay pending for
    // the whole line time.
    m_pty->HoldOutput(true);
    QByteArray sent;
    // Tags '1', '2' and '3' mark the writes, so the final comparison also checks their order.
    for (const auto& [size, tag] : {std::pair{4096, '1'}, std::pair{64, '2'}, std::pair{64, '3'}}) {
        QVERIFY(m_port->SendBytes(std::vector<uint8_t>(size_t(size), uint8_t(tag))));
        sent.append(qsizetype(size), tag);
    }
    const int lineMs = int(sent.size()) * 1000 / kLineBytesPerSecond;
    // Waits the whole line time expecting no close; a close here means a write was given up before
    // the line could have carried it.
    QVERIFY2(!QTest::qWaitFor([&] { return !closed.isEmpty(); }, lineMs), "closed while the line held the writes");
    m_pty->HoldOutput(false);
    // Ends the wait either when all bytes are counted or on a close, so a late failure is caught
    // without sitting out the timeout.
    QTRY_VERIFY(m_state->counters.TxCount.load() == int(sent.size()) || !closed.isEmpty());
    QVERIFY2(closed.isEmpty(), "a write failed once the line took them");
    QVERIFY(m_port->IsOpen());
    QCOMPARE(m_pty->ReadFromSlave(sent.size()), sent);
    QVERIFY(m_log.lines.isEmpty());
}

void tst_SerialPortService::writeAfterMasterClosedFailsOnce()
{
    QVERIFY(Open());
    QSignalSpy closed(m_port.get(), &SerialPortService::portClosed);
    // Closing the master makes both writes and the reader on the slave fail.
    m_pty->CloseMaster();

    // Two counted sends; whichever path fails first must be the only one to log and close.
    m_port->SendText("AA AF", true);
    m_port->SendText("AA AF", true);
    QTRY_VERIFY(!m_port->IsOpen());
    QVERIFY(Settle());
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
    // After the loss, writes return false and raise no further log line or portLost.
    QVERIFY(!m_port->WritePlain(frame));
    QVERIFY(!m_port->SendBytes(frame));
    QVERIFY(Settle());
    QCOMPARE(m_log.lines.size(), 1);
    QCOMPARE(lost.count(), 1);

    m_port->ClosePort();
    QCOMPARE(closed.count(), 1);
}

void tst_SerialPortService::writesFromTwoThreadsArriveWholeInOrder_data()
{
    QTest::addColumn<bool>("alsoUserInterface");
    QTest::addRow("two workers") << false;
    QTest::addRow("two workers and the user-interface thread") << true;
}

void tst_SerialPortService::writesFromTwoThreadsArriveWholeInOrder()
{
    QFETCH(bool, alsoUserInterface);
    QVERIFY(Open());
    constexpr int kFrames = 400;
    constexpr int kFrameSize = 56;
    constexpr uint8_t kTags[] = {0xA1, 0xB2, 0xC3};
    // Tag byte first, a big-endian sequence number in bytes 1 and 2, then the tag in every other
    // byte; for example, tag 0xA1 with i = 300 starts A1 01 2C.
    auto frame = [](uint8_t tag, int i) {
        std::vector<uint8_t> bytes(kFrameSize, tag);
        bytes[1] = static_cast<uint8_t>(i >> 8);
        bytes[2] = static_cast<uint8_t>(i & 0xFF);
        return bytes;
    };
    // Stops at the first refused write, so a closed port cannot keep the thread looping.
    auto writer = [this, &frame](uint8_t tag) {
        for (int i = 0; i < kFrames; ++i) {
            if (!m_port->WritePlain(frame(tag, i))) {
                return;
            }
        }
    };
    std::thread first(writer, kTags[0]);
    std::thread second(writer, kTags[1]);
    // Joins both workers if a QVERIFY returns early.
    auto joinWorkers = qScopeGuard([&] {
        first.join();
        second.join();
    });
    const int writers = alsoUserInterface ? 3 : 2;
    if (alsoUserInterface) {
        // Queued at once; they go out between the workers' frames.
        for (int i = 0; i < kFrames; ++i) {
            // SendBytes queues and returns. These counted frames interleave with the workers'
            // uncounted WritePlain frames, but none may split another.
            QVERIFY(m_port->SendBytes(frame(kTags[2], i)));
        }
    }
    const QByteArray wire = m_pty->ReadFromSlave(writers * kFrames * kFrameSize);
    // Dismissed because the joins follow at once; any earlier return still joins through the
    // guard.
    joinWorkers.dismiss();
    first.join();
    second.join();

    QCOMPARE(wire.size(), writers * kFrames * kFrameSize);
    int next[3] = {0, 0, 0};
    // Walks the wire one frame at a time. A tag outside the writers' set means a frame was split
    // or shifted, and each writer's sequence must run 0, 1, 2 and so on without gaps.
    for (qsizetype at = 0; at < wire.size(); at += kFrameSize) {
        const auto tag = static_cast<uint8_t>(wire[at]);
        const auto which = std::find(std::begin(kTags), std::begin(kTags) + writers, tag) - std::begin(kTags);
        QVERIFY2(which < writers, "frame does not start at a frame boundary");
        const int sequence = (static_cast<uint8_t>(wire[at + 1]) << 8) | static_cast<uint8_t>(wire[at + 2]);
        for (int k = 3; k < kFrameSize; ++k) {
            QCOMPARE(static_cast<uint8_t>(wire[at + k]), tag);
        }
        QCOMPARE(sequence, next[which]);
        ++next[which];
    }
    for (int w = 0; w < writers; ++w) {
        QCOMPARE(next[w], kFrames);
    }
    // Only the counted writes count.
    QTRY_COMPARE(m_state->counters.TxCount.load(), alsoUserInterface ? kFrames * kFrameSize : 0);
}

void tst_SerialPortService::openingLeavesEventLoopRunning_data()
{
    QTest::addColumn<bool>("fifo");
    // In both rows OpenPort must not block the test thread. The fifo row ends in an open failure,
    // and the held-adapter row opens once released.
    QTest::addRow("fifo without a writer") << true;
    QTest::addRow("adapter that takes its time") << false;
}

void tst_SerialPortService::openingLeavesEventLoopRunning()
{
    QFETCH(bool, fifo);
    QTemporaryDir dir;
    QString path = m_pty->SlaveName();
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto gaveUp = std::make_shared<std::atomic<bool>>(false);
    if (fifo) {
        path = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        m_port->SetPortOpener(HeldOpener(released, gaveUp));
    }
    QSignalSpy opened(m_port.get(), &SerialPortService::portOpened);
    QSignalSpy failed(m_port.get(), &SerialPortService::portOpenFailed);
    Ticker ticker;

    // OpenPort returns before the open completes, so IsOpen is still false.
    QVERIFY(m_port->OpenPort(path, QStringLiteral("500000")));
    QVERIFY(!m_port->IsOpen());
    // Five ticks, about 50 ms, show the event loop kept turning while the open was under way.
    QTRY_VERIFY(ticker.ticks >= 5);
    if (fifo) {
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(m_log.lines, QStringList{kOpenFailed});
        QVERIFY(!m_port->IsOpening());
        return;
    }
    QVERIFY(m_port->IsOpening());
    QCOMPARE(opened.count(), 0);
    *released = true;
    QTRY_COMPARE(opened.count(), 1);
    // gaveUp false means the opener ended because it was released, not because it hit its
    // five-second limit.
    QVERIFY(!*gaveUp);
    QVERIFY(m_port->IsOpen());
    QVERIFY(m_log.lines.isEmpty());
}

void tst_SerialPortService::closeGivesUpAnOpeningUnderWay()
{
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto gaveUp = std::make_shared<std::atomic<bool>>(false);
    m_port->SetPortOpener(HeldOpener(released, gaveUp));
    QSignalSpy opened(m_port.get(), &SerialPortService::portOpened);
    QSignalSpy closed(m_port.get(), &SerialPortService::portClosed);
    QVERIFY(m_port->OpenPort(m_pty->SlaveName(), QStringLiteral("500000")));
    QVERIFY(m_port->IsOpening());

    // Closing during an opening ends it at once: IsOpening is false on return. When the held
    // opener later finishes, neither portOpened nor portClosed is emitted.
    m_port->ClosePort();
    QVERIFY(!m_port->IsOpening());
    *released = true;
    // Lets the port's thread finish the abandoned opening before the checks.
    QVERIFY(Settle());
    QCOMPARE(opened.count(), 0);
    QCOMPARE(closed.count(), 0);
    QVERIFY(!m_port->IsOpen());
    QVERIFY(m_log.lines.isEmpty());
    // What the held opening opened was closed again, so the port opens anew.
    QVERIFY(Open());
    QCOMPARE(opened.count(), 1);
}

void tst_SerialPortService::backlogIsBoundedAndDropsAreLoggedOncePerEpisode()
{
    QVERIFY(Open());
    // The backlog keeps at most kInputLimit bytes; the flood exceeds it by 256 KiB.
    constexpr qsizetype kLimit = static_cast<qsizetype>(SerialPortService::kInputLimit);
    constexpr qsizetype kOver = 256 * 1024;
    QByteArray flood(kLimit + kOver, Qt::Uninitialized);
    for (qsizetype i = 0; i < flood.size(); ++i) {
        flood[i] = static_cast<char>(i * 13 + i / 4093);
    }
    QVERIFY(m_pty->WriteToSlave(flood));
    // The excess is counted as dropped while the first kLimit bytes stay waiting.
    QTRY_COMPARE_WITH_TIMEOUT(m_port->DroppedBytes(), uint64_t(kOver), kGenerousMs);
    QCOMPARE(m_port->BytesWaiting(), kLimit);
    QTRY_COMPARE(m_log.lines, QStringList{kInputDropped});

    // More while still full belongs to the same episode.
    QVERIFY(m_pty->WriteToSlave(QByteArray(1000, 'x')));
    QTRY_COMPARE(m_port->DroppedBytes(), uint64_t(kOver + 1000));
    QVERIFY(Settle());
    QCOMPARE(m_log.lines.size(), 1);

    // The oldest bytes were kept; reading them all ends the episode.
    QByteArray kept;
    std::vector<uint8_t> bite(64 * 1024);
    // Reads in 64 KiB bites until empty; emptying the backlog ends the drop episode.
    while (m_port->BytesWaiting() > 0) {
        const int n = m_port->Read(bite.data(), static_cast<int>(bite.size()));
        kept.append(reinterpret_cast<const char*>(bite.data()), n);
    }
    QVERIFY(kept == flood.left(kLimit));

    // Overflowing again by 10 bytes is a new episode: DroppedBytes rises by 10 and a second log
    // line appears.
    QVERIFY(m_pty->WriteToSlave(flood.left(kLimit + 10)));
    QTRY_COMPARE_WITH_TIMEOUT(m_port->DroppedBytes(), uint64_t(kOver + 1000 + 10), kGenerousMs);
    QTRY_COMPARE(m_log.lines, (QStringList{kInputDropped, kInputDropped}));
}

void tst_SerialPortService::probeStopsAtFirstUsablePort()
{
    // A second valid pty listed after the first shows the probe stops at the first usable name
    // instead of returning all of them.
    PtyPair later;
    QVERIFY(later.IsValid());
    const QStringList candidates{"/dev/no-such-port1", "/dev/no-such-port2", m_pty->SlaveName(), later.SlaveName()};
    QCOMPARE(Probe(candidates), QStringList{m_pty->SlaveName()});
    QVERIFY(!m_port->IsOpen());
    QVERIFY(m_log.lines.isEmpty());

    // The probe let the port go again.
    QVERIFY(Open());
    // A probe while the service holds the port open still reports that port and leaves it open.
    QCOMPARE(Probe(candidates), QStringList{m_pty->SlaveName()});
    QVERIFY(m_port->IsOpen());
}

void tst_SerialPortService::probeTriesOnlyTwentyEntries()
{
    QStringList candidates;
    // kProbeLimit missing names push the valid pty just past the limit, so it is never tried;
    // removing one name brings it within reach.
    for (int i = 1; i <= SerialPortService::kProbeLimit; ++i) {
        candidates << QStringLiteral("/dev/no-such-port%1").arg(i);
    }
    candidates << m_pty->SlaveName();
    QCOMPARE(Probe(candidates), QStringList());
    candidates.removeFirst();
    QCOMPARE(Probe(candidates), QStringList{m_pty->SlaveName()});
}

// While a transfer waits, arriving bytes announce themselves once until the receive pass has read them.
void tst_SerialPortService::inputWakeSignalsOncePerRead()
{
    QVERIFY(Open());
    QSignalSpy arrived(m_port.get(), &SerialPortService::inputArrived);
    QVERIFY(m_pty->WriteToSlave("quiet"));
    QTRY_COMPARE(m_port->BytesWaiting(), 5);
    // Bytes already waiting when the wake is switched on announce nothing.
    m_port->SetInputWake(true);
    QVERIFY(m_pty->WriteToSlave("one"));
    QTRY_COMPARE(arrived.count(), 1);
    // "two" arrives while "one" is unread, so it raises no second signal. The read of all 11 bytes
    // rearms the wake, and "three" signals again.
    QVERIFY(m_pty->WriteToSlave("two"));
    QTRY_COMPARE(m_port->BytesWaiting(), 11);
    QCOMPARE(ReadAll(*m_port), QByteArray("quietonetwo"));
    QVERIFY(m_pty->WriteToSlave("three"));
    QTRY_COMPARE(arrived.count(), 2);
    // With the wake off, "four" raises nothing.
    m_port->SetInputWake(false);
    ReadAll(*m_port);
    QVERIFY(m_pty->WriteToSlave("four"));
    QTRY_COMPARE(m_port->BytesWaiting(), 4);
    // Only the first two writes with the wake on were announced: before a read, once.
    QCOMPARE(arrived.count(), 2);
}

void tst_SerialPortService::trickleArrivesWholeWhileReadInPasses_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("chunks");
    QTest::addRow("single bytes") << 1 << 3000;
    QTest::addRow("a frame at a time") << 11 << 2000;
    QTest::addRow("bursts beyond the reader's buffer") << 70000 << 8;
}

// Bytes written a little at a time, with quiet spells between some, while receive passes take them:
// nothing is lost, doubled or reordered across the reader's batches.
void tst_SerialPortService::trickleArrivesWholeWhileReadInPasses()
{
    QFETCH(int, chunk);
    QFETCH(int, chunks);
    QVERIFY(Open());
    QByteArray sent(qsizetype(chunk) * chunks, Qt::Uninitialized);
    for (qsizetype i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>(i * 31 + i / 257);
    }
    std::atomic<qsizetype> taken{0};
    std::thread feeder([&] {
        // Quiet spells come every quarter of the chunks, at least every chunk; for example, 2000
        // chunks give a spell after chunks 500, 1000, 1500 and 2000.
        const int spellEvery = std::max(chunks / 4, 1);
        for (int k = 0; k < chunks; ++k) {
            if (!m_pty->WriteToSlave(sent.mid(qsizetype(k) * chunk, chunk))) {
                return;
            }
            if (k % spellEvery == spellEvery - 1) {
                // A quiet spell: the line says nothing until everything so far was taken, and a while after,
                // so the reader goes back to waiting for the next byte.
                const qsizetype soFar = qsizetype(k + 1) * chunk;
                // Waits until the test thread has taken everything written so far, or until the
                // guard asks the feeder to stop.
                while (taken.load() < soFar && !m_stopFeeding) {
                    std::this_thread::yield();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(4 * ReadPace::kLongestMs));
            }
        }
    });
    // Stops and joins the feeder on every exit, then clears the flag for the next data row.
    auto join = qScopeGuard([&] {
        m_stopFeeding = true;
        feeder.join();
        m_stopFeeding = false;
    });
    QByteArray received;
    std::vector<uint8_t> bite(4096);
    QVERIFY(QTest::qWaitFor(
        [&] {
            while (m_port->BytesWaiting() > 0) {
                const int n = m_port->Read(bite.data(), static_cast<int>(bite.size()));
                received.append(reinterpret_cast<const char*>(bite.data()), n);
            }
            taken = received.size();
            return received.size() >= sent.size();
        },
        kGenerousMs));
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
    QCOMPARE(m_port->DroppedBytes(), uint64_t(0));
}

namespace {

// The id of this process's thread with the given name, 0 when there is none.
pid_t ThreadNamed(const QByteArray& name)
{
    // Each directory under /proc/self/task is named by a thread id, and its comm file holds that
    // thread's name plus a newline, which trimmed drops.
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) {
            return static_cast<pid_t>(id.toInt());
        }
    }
    return 0;
}

}  // namespace

// Where the system lets a thread take a real-time slot (this one tries on a scratch thread), the port's
// thread has one; elsewhere the service runs all the same, which every other test shows.
void tst_SerialPortService::portThreadRaisedWherePermitted()
{
    bool permitted = false;
    std::thread scratch([&permitted] {
        sched_param slot{};
        // Tries the lowest SCHED_RR priority on a throwaway thread to learn whether this process
        // may use real-time scheduling at all.
        slot.sched_priority = sched_get_priority_min(SCHED_RR);
        permitted = pthread_setschedparam(pthread_self(), SCHED_RR, &slot) == 0;
    });
    scratch.join();
    if (!permitted) {
        QSKIP("this system gives no real-time slot to this process");
    }
    // Settle ensures the port's thread exists and has handled a request before it is looked up by
    // name.
    QVERIFY(Settle());
    const pid_t thread = ThreadNamed("serial port");
    QVERIFY(thread != 0);
    QCOMPARE(sched_getscheduler(thread), SCHED_RR);
    // The policy must still hold after an open.
    QVERIFY(Open());
    QCOMPARE(sched_getscheduler(thread), SCHED_RR);
}

// Builds a core application without a GUI, which gives the event loop that the signals, timers and
// spies need.
QTEST_GUILESS_MAIN(tst_SerialPortService)
#include "tst_serial_port_service.moc"
