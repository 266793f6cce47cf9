/*
 * Owns a QSerialPort that lives on its own thread and lets the GUI thread and worker threads open,
 * close, write to and read from it. Opening, closing, probing and listing are posted to the port's
 * thread and their results posted back, and a session counter bumped at each open and close lets
 * late results of an abandoned session be ignored. Writes queue under m_writeMutex, each with a
 * deadline, and PumpWrites drains them on the port's thread through the PortWriter. Callers on
 * other threads block on a promise until their write finishes. TakeInput appends arriving bytes to
 * a bounded buffer under m_inputMutex, which BytesWaiting and Read consume.
 */
#include "link/serial_port_service.h"

#include <QCollator>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstring>

#include "link/port_writer.h"
#include "platform/code_page.h"

namespace telsoren::link {

namespace {

constexpr char kOpenFailed[] = "串口打开失败...";
constexpr char kSendFailed[] = "发送失败,请检查串口!!";
constexpr char kPortLost[] = "串口连接已断开,请检查串口!!";
constexpr char kInputDropped[] = "接收过快,接收缓冲已满,超出的数据已丢弃!";

// A worker waiting for its own write gives up this long after the write's deadline, should the port's
// thread itself be held up.
constexpr std::chrono::seconds kWaitMargin{5};

// A write may wait for room in the driver's queue: allow twice the line time of the bytes, plus a second,
// so only a stalled device fails.
std::chrono::milliseconds WriteTimeout(size_t bytes, qint32 baud)
{
    // Ten bits per byte: eight data bits plus one start and one stop bit, as the port is opened.
    // For 1000 bytes at 9600 baud, lineMs is 1041 and the timeout 3082 ms; the max keeps a zero
    // baud from dividing by zero.
    const auto lineMs = static_cast<long long>(bytes) * 10 * 1000 / std::max<qint32>(baud, 1);
    return std::chrono::milliseconds(1000 + 2 * lineMs);
}

std::vector<uint8_t> ToCodePage936(std::string_view utf8)
{
    const std::string encoded = platform::EncodeCp936(utf8);
    return {encoded.begin(), encoded.end()};
}

// The default opener; SetPortOpener replaces it, and OpenInPortThread calls whichever is set.
bool OpenReadWrite(QSerialPort& port) { return port.open(QIODevice::ReadWrite); }

}  // namespace

SerialPortService::SerialPortService(LinkState& state, LogSink& log, QObject* parent, WritePath writePath)
    : QObject(parent), m_state(state), m_log(log), m_opener(OpenReadWrite)
{
    // Made without a parent so it can move to m_portThread; it is deleted there when the thread
    // finishes.
    m_port = new QSerialPort;
    // A child of the port, so it moves with it and its timeouts run on the port's thread.
    m_writeTimer = new QTimer(m_port);
    m_writeTimer->setSingleShot(true);
    auto wake = [this] { PumpWrites(); };
    // Portable picks the QSerialPort-based reader and writer; otherwise the platform's own factory
    // is used.
    m_writer = writePath == WritePath::Portable ? MakeQtPortWriter(*m_port, wake) : MakePortWriter(*m_port, wake);
    auto deliver = [this](const char* data, size_t size) { TakeInput(data, size); };
    m_reader = writePath == WritePath::Portable ? MakeQtPortReader(*m_port, deliver)
                                                : MakePortReader(*m_port, deliver, [this] { LoseLine(); });
    connect(m_writeTimer, &QTimer::timeout, m_port, [this] { PumpWrites(); });
    connect(m_port, &QSerialPort::errorOccurred, m_port, [this](QSerialPort::SerialPortError error) {
        // Only ResourceError and ReadError on an open port can mean the line is gone.
        if (!m_port->isOpen() || (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)) {
            return;
        }
        // A read that found nothing is harmless; a hung-up line keeps signalling and must be closed.
        if (error == QSerialPort::ReadError && !ReadErrorMeansHangUp(*m_port)) {
            return;
        }
        LoseLine();
    });
    // From here on the port and its children are touched only on m_portThread; other threads reach
    // them through invokeMethod.
    m_port->moveToThread(&m_portThread);
    connect(&m_portThread, &QThread::finished, m_port, &QObject::deleteLater);
    m_portThread.setObjectName(QStringLiteral("serial port"));
    m_portThread.start();
    // A reader held up by a busy machine lets the system's queue fill, and the device then has to wait.
    QMetaObject::invokeMethod(
        m_port, [] { RaiseThreadPriority(); }, Qt::QueuedConnection);
}

// Runs on the port's thread. The session is read before CloseInPortThread resets m_portSession to
// 0, so HandlePortLost can ignore a loss from a session ClosePort has already ended.
void SerialPortService::LoseLine()
{
    const quint64 session = m_portSession;
    CloseInPortThread();
    QMetaObject::invokeMethod(
        this, [this, session] { HandlePortLost(session); }, Qt::QueuedConnection);
}

SerialPortService::~SerialPortService()
{
    // Flags cleared and the session bumped first, so any callback still queued for this session
    // finds nothing to act on. The close blocks, which releases every waiting writer before the
    // thread stops.
    m_open = false;
    m_opening = false;
    ++m_session;
    QMetaObject::invokeMethod(
        m_port, [this] { CloseInPortThread(); }, Qt::BlockingQueuedConnection);
    // Finishing the thread also triggers the port's deleteLater.
    m_portThread.quit();
    m_portThread.wait();
}

void SerialPortService::SetPortOpener(PortOpener opener) { m_opener = std::move(opener); }

bool SerialPortService::ParseBaudText(const QString& text, qint32* baud)
{
    bool ok = false;
    // Leading and trailing blanks are allowed ("115200 " passes); "0", "-5" and "fast" are
    // rejected.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value <= 0) {
        return false;
    }
    *baud = value;
    return true;
}

bool SerialPortService::OpenPort(const QString& portName, const QString& baudText)
{
    // Opening again while open or already opening changes nothing and still reports success.
    if (m_open || m_opening) {
        return true;
    }
    qint32 baud = 0;
    if (!ParseBaudText(baudText, &baud)) {
        emit baudTextRejected(baudText);
        return false;
    }
    // The attempt's number; a ClosePort in between bumps m_session, so both OpenInPortThread and
    // FinishOpen drop the attempt.
    const quint64 session = ++m_session;
    m_opening = true;
    {
        std::lock_guard lock(m_writeMutex);
        // Under the write lock because Enqueue reads m_baud for deadlines, possibly from a worker
        // thread.
        m_baud = baud;
    }
    QMetaObject::invokeMethod(
        m_port,
        [this, portName, baud, session] {
            const bool opened = OpenInPortThread(portName, baud, session);
            QMetaObject::invokeMethod(
                this, [this, session, opened, portName] { FinishOpen(session, opened, portName); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}

void SerialPortService::FinishOpen(quint64 session, bool opened, const QString& portName)
{
    if (session != m_session) {
        return;  // given up by ClosePort, which also closed what opened
    }
    m_opening = false;
    if (!opened) {
        m_log.AppendLogLine(kOpenFailed);
        emit portOpenFailed();
        return;
    }
    m_portName = portName;
    m_state.RenewAckEvent();
    // Set only after the port's thread has attached reader and writer, so Enqueue refuses writes
    // until the port really works.
    m_open = true;
    emit portOpened();
}

void SerialPortService::ClosePort()
{
    if (!m_open && !m_opening) {
        return;
    }
    // portClosed is emitted only for a port that was open, not for an abandoned open.
    const bool wasOpen = m_open;
    ++m_session;
    m_open = false;
    m_opening = false;
    // A device with output still queued may take long to close (the system waits for it to drain).
    QMetaObject::invokeMethod(
        m_port, [this] { CloseInPortThread(); }, Qt::QueuedConnection);
    if (wasOpen) {
        emit portClosed();
    }
}

void SerialPortService::ProbePorts(const QStringList& candidates)
{
    QMetaObject::invokeMethod(
        m_port,
        [this, candidates] {
            QStringList found;
            // An open port cannot be opened a second time to probe, so its name counts as found.
            if (m_port->isOpen()) {
                found << m_openName;
            } else {
                // At most kProbeLimit candidates are tried, stopping at the first that opens, so
                // found holds no more than one name.
                const auto count = std::min<qsizetype>(candidates.size(), kProbeLimit);
                for (qsizetype i = 0; i < count && found.isEmpty(); ++i) {
                    QSerialPort probe;
                    probe.setPortName(candidates[i]);
                    if (probe.open(QIODevice::ReadWrite)) {
                        probe.close();
                        found << candidates[i];
                    }
                }
            }
            QMetaObject::invokeMethod(
                this, [this, found] { emit portsProbed(found); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SerialPortService::ListPorts(std::function<QStringList()> lister)
{
    QMetaObject::invokeMethod(
        m_port,
        [this, lister = std::move(lister)] {
            // Without a lister the system's names are used.
            const QStringList names = lister ? lister() : SystemPortNames();
            QMetaObject::invokeMethod(
                this, [this, names] { emit portsListed(names); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

QStringList SerialPortService::SystemPortNames()
{
    QStringList names;
#ifdef Q_OS_WIN
    // On Windows the list is always COM1 to COM50, whether or not they exist.
    for (int i = 1; i <= 50; ++i) {
        names << QStringLiteral("COM%1").arg(i);
    }
#else
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        names << info.portName();
    }
    QCollator collator;
    // Numeric mode puts ttyUSB2 before ttyUSB10.
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
#endif
    return names;
}

void SerialPortService::SetSendRefusal(std::string reason)
{
    std::lock_guard lock(m_refusalMutex);
    m_refusal = std::move(reason);
    // Clearing the time makes the new reason logged at the very next refused send.
    m_refusalLogged = {};
}

// Any non-empty reason refuses every send. It is logged at most once a second so a worker that
// keeps trying does not flood the log, and the logging is posted because the caller may be on a
// worker thread.
bool SerialPortService::Refused()
{
    std::string line;
    {
        std::lock_guard lock(m_refusalMutex);
        if (m_refusal.empty()) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (m_refusalLogged == std::chrono::steady_clock::time_point{} ||
            now - m_refusalLogged >= std::chrono::seconds(1)) {
            m_refusalLogged = now;
            line = m_refusal;
        }
    }
    if (!line.empty()) {
        QMetaObject::invokeMethod(
            this, [this, line] { m_log.AppendLogLine(line); }, Qt::QueuedConnection);
    }
    return true;
}

bool SerialPortService::SendText(std::string_view text, bool asHex)
{
    if (Refused() || !IsOpen()) {
        return false;
    }
    // Hex text becomes the bytes it spells; other text is converted from UTF-8 to code page 936.
    const std::vector<uint8_t> bytes = asHex ? HexTextToBytes(text) : ToCodePage936(text);
    return SendCounted(bytes);
}

bool SerialPortService::SendBytes(std::span<const uint8_t> bytes)
{
    if (Refused() || !IsOpen()) {
        return false;
    }
    return SendCounted(bytes);
}

// No IsOpen check here: Enqueue reports NotOpen. An uncounted write adds nothing to TxCount, and
// its failure does not close the port.
bool SerialPortService::WritePlain(std::span<const uint8_t> bytes)
{
    if (Refused()) {
        return false;
    }
    const WriteOutcome outcome = Enqueue(bytes, false);
    return outcome == WriteOutcome::Queued || outcome == WriteOutcome::Written;
}

bool SerialPortService::SendCounted(std::span<const uint8_t> bytes)
{
    if (bytes.empty()) {
        return true;
    }
    // Read before enqueuing, so a failure reported later closes only the session that sent.
    const quint64 session = m_session;
    switch (Enqueue(bytes, true)) {
        case WriteOutcome::Queued:
        case WriteOutcome::Written:
            return true;
        case WriteOutcome::NotOpen:
            return false;
        case WriteOutcome::Failed:
            break;
    }
    // The port's thread reports a write that failed there; this one may have been refused by a full queue.
    QMetaObject::invokeMethod(
        this, [this, session] { HandleWriteFailure(session); }, Qt::QueuedConnection);
    return false;
}

SerialPortService::WriteOutcome SerialPortService::Enqueue(std::span<const uint8_t> bytes, bool counted)
{
    if (!m_open) {
        return WriteOutcome::NotOpen;
    }
    if (bytes.empty()) {
        return WriteOutcome::Written;
    }
    // A caller on the service's own thread gets Queued at once; a caller on any other thread waits
    // for the outcome.
    const bool waits = QThread::currentThread() != thread();
    auto entry = PendingWrite{{bytes.begin(), bytes.end()}, 0, counted, m_session.load(), {}, nullptr};
    std::future<bool> outcome;
    if (waits) {
        entry.outcome = std::make_shared<std::promise<bool>>();
        outcome = entry.outcome->get_future();
    }
    std::chrono::steady_clock::time_point deadline;
    {
        std::lock_guard lock(m_writeMutex);
        // An empty queue accepts any write, even one larger than kWriteQueueLimit; otherwise a
        // write that would pass the limit is refused.
        if (m_queuedBytes > 0 && m_queuedBytes + bytes.size() > kWriteQueueLimit) {
            return WriteOutcome::Failed;
        }
        m_queuedBytes += bytes.size();
        // The deadline covers all bytes queued ahead as well: with 2000 bytes waiting, 1000 more
        // at 115200 baud get 1000 + 2 * 260 = 1520 ms.
        deadline = std::chrono::steady_clock::now() + WriteTimeout(m_queuedBytes, m_baud);
        entry.deadline = deadline;
        m_writes.push_back(std::move(entry));
        // Many enqueues share one posted pump; PumpWrites clears the flag when it next looks at
        // the queue.
        if (!m_pumpPosted) {
            m_pumpPosted = true;
            QMetaObject::invokeMethod(
                m_port, [this] { PumpWrites(); }, Qt::QueuedConnection);
        }
    }
    if (!waits) {
        return WriteOutcome::Queued;
    }
    // The wait outlasts the deadline by kWaitMargin; if the port's thread is stalled the caller
    // gets Failed while the write stays queued.
    if (outcome.wait_until(deadline + kWaitMargin) != std::future_status::ready) {
        return WriteOutcome::Failed;
    }
    return outcome.get() ? WriteOutcome::Written : WriteOutcome::Failed;
}

void SerialPortService::HandleWriteFailure(quint64 session)
{
    // Several failure reports from one session close the port only once.
    if (session != m_session || !m_open) {
        return;
    }
    ClosePort();
    m_log.AppendLogLine(kSendFailed);
}

void SerialPortService::HandlePortLost(quint64 session)
{
    if (session != m_session || !m_open) {
        return;
    }
    // Like ClosePort, but without posting a close, since LoseLine has already closed the port on
    // its thread.
    ++m_session;
    m_open = false;
    emit portClosed();
    m_log.AppendLogLine(kPortLost);
    emit portLost();
}

void SerialPortService::PostLog(const char* line)
{
    // The pointer is used later on the service's thread, so it must outlive the call, as the
    // string constants do.
    QMetaObject::invokeMethod(
        this, [this, line] { m_log.AppendLogLine(line); }, Qt::QueuedConnection);
}

bool SerialPortService::IsOpen() const { return m_open; }

int SerialPortService::BytesWaiting()
{
    std::lock_guard lock(m_inputMutex);
    // Clamped to INT_MAX to fit the int interface.
    return static_cast<int>(std::min<size_t>(m_input.size() - m_inputStart, INT_MAX));
}

int SerialPortService::Read(uint8_t* dest, int count)
{
    std::lock_guard lock(m_inputMutex);
    // Cleared so the next TakeInput emits inputArrived again: one signal per read.
    m_wakePosted = false;
    // A negative count reads nothing; unread bytes are those from m_inputStart to the end.
    const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), m_input.size() - m_inputStart);
    std::memcpy(dest, m_input.data() + m_inputStart, n);
    m_inputStart += n;
    if (m_inputStart == m_input.size()) {
        m_input.clear();
        m_inputStart = 0;
        // An emptied buffer ends a drop episode, so the next overflow is logged again.
        m_dropping = false;
    } else if (m_inputStart > m_input.size() / 2) {
        // Moving the rest down only once half is read keeps a bounded bite from costing the whole backlog.
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(m_inputStart));
        m_inputStart = 0;
    }
    return static_cast<int>(n);
}

void SerialPortService::ClearCounters()
{
    m_state.counters.RxCount = 0;
    m_state.counters.TxCount = 0;
}

// Runs on the port's thread.
bool SerialPortService::OpenInPortThread(const QString& portName, qint32 baud, quint64 session)
{
    if (session != m_session) {
        return false;  // given up before its turn came
    }
    m_port->setPortName(portName);
    m_port->setBaudRate(baud);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // Zero leaves QSerialPort's own read buffer without a limit.
    m_port->setReadBufferSize(0);
    if (!m_opener(*m_port)) {
        // Anything half-open is closed so the next attempt starts fresh.
        if (m_port->isOpen()) {
            m_port->close();
        }
        return false;
    }
    // A pseudo-terminal refuses the modem-line calls; the port works without them.
    m_port->setDataTerminalReady(false);
    m_port->setRequestToSend(false);
    m_port->clearError();
    // Bytes that arrived before the open are thrown away, in the driver, in QSerialPort and in the
    // service's buffer.
    m_port->clear(QSerialPort::Input);
    m_port->readAll();
    {
        std::lock_guard lock(m_inputMutex);
        m_input.clear();
        m_inputStart = 0;
        m_dropping = false;
    }
    m_openName = portName;
    m_portSession = session;
    m_writer->Attach();
    m_reader->Attach();
    // Writes still queued under an older session are failed here rather than waiting for the next
    // write.
    PumpWrites();
    return true;
}

void SerialPortService::CloseInPortThread()
{
    // Reset first, so failed writes do not post another HandleWriteFailure: FinishWrite only
    // reports when the write's session equals m_portSession.
    m_portSession = 0;
    FailQueuedWrites();
    if (m_port->isOpen()) {
        m_reader->Detach();
        m_writer->Detach();
        m_port->close();
    }
}

// Runs on the port's thread, called by the reader for each chunk.
void SerialPortService::TakeInput(const char* data, size_t size)
{
    size_t dropped = 0;
    bool episodeStarts = false;
    {
        std::lock_guard lock(m_inputMutex);
        const size_t waiting = m_input.size() - m_inputStart;
        // Bytes past kInputLimit unread are dropped: with room for 100 and 300 arriving, 100 are
        // kept and 200 added to m_droppedBytes.
        const size_t room = kInputLimit > waiting ? kInputLimit - waiting : 0;
        const size_t take = std::min(room, size);
        m_input.insert(m_input.end(), data, data + take);
        dropped = size - take;
        // m_dropping stays set until Read empties the buffer, so each episode is logged once.
        if (dropped > 0 && !m_dropping) {
            m_dropping = true;
            episodeStarts = true;
        }
    }
    if (dropped > 0) {
        m_droppedBytes += dropped;
    }
    if (episodeStarts) {
        PostLog(kInputDropped);
    }
    if (m_inputWake && !m_wakePosted.exchange(true)) {
        emit inputArrived();
    }
}

// Takes the front write into m_current and fails it if its session is not the port's, the port is
// closed or its deadline has passed. Otherwise it offers the rest to the writer. It then either
// waits, with the timer set for the deadline and the writer's wake able to call sooner, or
// finishes the write and moves on.
void SerialPortService::PumpWrites()
{
    while (true) {
        if (!m_current) {
            std::lock_guard lock(m_writeMutex);
            // Cleared under the lock, so an Enqueue after this point posts a fresh pump.
            m_pumpPosted = false;
            if (m_writes.empty()) {
                m_writeTimer->stop();
                return;
            }
            m_current = std::make_unique<PendingWrite>(std::move(m_writes.front()));
            m_writes.pop_front();
        }
        PendingWrite& write = *m_current;
        if (write.session != m_portSession || !m_port->isOpen()) {
            FinishWrite(false);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= write.deadline) {
            FinishWrite(false);
            continue;
        }
        if (write.done < write.bytes.size()) {
            const qint64 taken = m_writer->Offer(std::span(write.bytes).subspan(write.done));
            if (taken < 0) {
                FinishWrite(false);
                continue;
            }
            write.done += static_cast<size_t>(taken);
            if (taken > 0 && write.done < write.bytes.size()) {
                continue;  // the port may take more at once; when it takes nothing, it says when it has room
            }
        }
        if (write.done < write.bytes.size() || !m_writer->Drained()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(write.deadline - now);
            // One millisecond past the deadline, so a write that never progresses fails on the
            // next pass: 250 ms left gives 251 ms, and never less than 1.
            m_writeTimer->start(static_cast<int>(std::clamp<long long>(left.count() + 1, 1, INT_MAX)));
            return;
        }
        FinishWrite(true);
    }
}

// Releases the write's bytes from m_queuedBytes, counts TxCount only for counted writes that went
// out, hands those bytes to m_writeTap, and wakes a waiting caller through its promise.
void SerialPortService::FinishWrite(bool written)
{
    std::unique_ptr<PendingWrite> write = std::move(m_current);
    {
        std::lock_guard lock(m_writeMutex);
        m_queuedBytes -= write->bytes.size();
    }
    if (written && write->counted) {
        m_state.counters.TxCount += static_cast<int32_t>(write->bytes.size());
    }
    if (written && m_writeTap) {
        m_writeTap(write->bytes);
    }
    if (write->outcome) {
        write->outcome->set_value(written);
    }
    if (!written && write->counted && write->session == m_portSession) {
        // Nothing more goes out of this session: the caller may be a worker that would keep trying.
        m_portSession = 0;
        const quint64 session = write->session;
        QMetaObject::invokeMethod(
            this, [this, session] { HandleWriteFailure(session); }, Qt::QueuedConnection);
    }
}

// Fails the current write and every queued one. The queue is swapped out under the lock and the
// promises are set after it, so waiters are released without m_writeMutex held.
void SerialPortService::FailQueuedWrites()
{
    m_writeTimer->stop();
    if (m_current) {
        FinishWrite(false);
    }
    std::deque<PendingWrite> dropped;
    {
        std::lock_guard lock(m_writeMutex);
        dropped.swap(m_writes);
        for (const PendingWrite& write : dropped) {
            m_queuedBytes -= write.bytes.size();
        }
    }
    for (PendingWrite& write : dropped) {
        if (write.outcome) {
            write.outcome->set_value(false);
        }
    }
}

}  // namespace telsoren::link
