#include "link/serial_port_service.h"

#include <poll.h>
#include <unistd.h>

#include <QCollator>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/code_page.h"

namespace telsoren::link {

namespace {

constexpr char kOpenFailed[] = "串口打开失败...";
constexpr char kSendFailed[] = "发送失败,请检查串口!!";
constexpr char kPortLost[] = "串口连接已断开,请检查串口!!";

int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A write may wait for room in the driver's queue: allow twice the line time of the bytes, plus a second,
// so only a stalled device fails.
std::chrono::milliseconds WriteTimeout(size_t bytes, qint32 baud)
{
    const auto lineMs = static_cast<long long>(bytes) * 10 * 1000 / std::max<qint32>(baud, 1);
    return std::chrono::milliseconds(1000 + 2 * lineMs);
}

std::vector<uint8_t> ToCodePage936(std::string_view utf8)
{
    const std::string encoded = platform::EncodeCp936(utf8);
    return {encoded.begin(), encoded.end()};
}

}  // namespace

SerialPortService::SerialPortService(LinkState& state, LogSink& log, QObject* parent)
    : QObject(parent), m_state(state), m_log(log)
{
    m_port = new QSerialPort;
    m_port->moveToThread(&m_readerThread);
    connect(m_port, &QSerialPort::readyRead, m_port, [this] { DrainPort(); });
    connect(m_port, &QSerialPort::errorOccurred, m_port, [this](QSerialPort::SerialPortError error) {
        if (!m_port->isOpen() || (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)) {
            return;
        }
        if (error == QSerialPort::ReadError) {
            // A read that found nothing is harmless; a hung-up line keeps signalling and must be closed.
            pollfd probe{static_cast<int>(m_port->handle()), POLLIN, 0};
            if (::poll(&probe, 1, 0) <= 0 || (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
                return;
            }
        }
        CloseInReader();
        const quint64 session = m_session.load();
        QMetaObject::invokeMethod(
            this, [this, session] { HandlePortLost(session); }, Qt::QueuedConnection);
    });
    connect(&m_readerThread, &QThread::finished, m_port, &QObject::deleteLater);
    m_readerThread.setObjectName(QStringLiteral("serial reader"));
    m_readerThread.start();
}

SerialPortService::~SerialPortService()
{
    if (m_open) {
        QMetaObject::invokeMethod(
            m_port, [this] { CloseInReader(); }, Qt::BlockingQueuedConnection);
        m_open = false;
    }
    m_readerThread.quit();
    m_readerThread.wait();
}

bool SerialPortService::ParseBaudText(const QString& text, qint32* baud)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value <= 0) {
        return false;
    }
    *baud = value;
    return true;
}

bool SerialPortService::OpenPort(const QString& portName, const QString& baudText)
{
    if (m_open) {
        return true;
    }
    qint32 baud = 0;
    if (!ParseBaudText(baudText, &baud)) {
        emit baudTextRejected(baudText);
        return false;
    }
    ++m_session;
    bool opened = false;
    QMetaObject::invokeMethod(
        m_port, [&] { opened = OpenInReader(portName, baud); }, Qt::BlockingQueuedConnection);
    if (!opened) {
        m_log.AppendLogLine(kOpenFailed);
        return false;
    }
    m_portName = portName;
    m_state.RenewAckEvent();
    m_open = true;
    emit portOpened();
    return true;
}

void SerialPortService::ClosePort()
{
    if (!m_open) {
        return;
    }
    QMetaObject::invokeMethod(
        m_port, [this] { CloseInReader(); }, Qt::BlockingQueuedConnection);
    FinishClose();
}

void SerialPortService::FinishClose()
{
    m_open = false;
    emit portClosed();
}

QStringList SerialPortService::ProbePorts(const QStringList& candidates)
{
    if (m_open) {
        return {m_portName};
    }
    const auto count = std::min<qsizetype>(candidates.size(), kProbeLimit);
    for (qsizetype i = 0; i < count; ++i) {
        QSerialPort probe;
        probe.setPortName(candidates[i]);
        if (probe.open(QIODevice::ReadWrite)) {
            probe.close();
            return {candidates[i]};
        }
    }
    return {};
}

QStringList SerialPortService::SystemPortNames()
{
    QStringList names;
#ifdef Q_OS_WIN
    for (int i = 1; i <= 50; ++i) {
        names << QStringLiteral("COM%1").arg(i);
    }
#else
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        names << info.portName();
    }
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
#endif
    return names;
}

bool SerialPortService::SendText(std::string_view text, bool asHex)
{
    if (!IsOpen()) {
        return false;
    }
    const std::vector<uint8_t> bytes = asHex ? HexTextToBytes(text) : ToCodePage936(text);
    return SendCounted(bytes);
}

bool SerialPortService::SendBytes(std::span<const uint8_t> bytes)
{
    if (!IsOpen()) {
        return false;
    }
    return SendCounted(bytes);
}

bool SerialPortService::WritePlain(std::span<const uint8_t> bytes)
{
    return WriteAll(bytes, false) == WriteOutcome::Written;
}

bool SerialPortService::SendCounted(std::span<const uint8_t> bytes)
{
    if (bytes.empty()) {
        return true;
    }
    const quint64 session = m_session.load();
    switch (WriteAll(bytes, true)) {
        case WriteOutcome::Written:
            m_state.counters.TxCount += static_cast<int32_t>(bytes.size());
            return true;
        case WriteOutcome::NotOpen:
            return false;
        case WriteOutcome::Failed:
            break;
    }
    if (QThread::currentThread() == thread()) {
        HandleWriteFailure(session);
    } else {
        QMetaObject::invokeMethod(
            this, [this, session] { HandleWriteFailure(session); }, Qt::QueuedConnection);
    }
    return false;
}

SerialPortService::WriteOutcome SerialPortService::WriteAll(std::span<const uint8_t> bytes, bool stopOnFailure)
{
    std::lock_guard lock(m_writeMutex);
    if (m_writeHandle < 0) {
        return WriteOutcome::NotOpen;
    }
    const WriteOutcome outcome = WriteLocked(bytes);
    if (outcome == WriteOutcome::Failed && stopOnFailure) {
        // Nothing more goes out of this session until it is closed: the caller may be a worker that
        // would keep trying.
        m_writeHandle = -1;
    }
    return outcome;
}

SerialPortService::WriteOutcome SerialPortService::WriteLocked(std::span<const uint8_t> bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + WriteTimeout(bytes.size(), m_baud);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(m_writeHandle, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The port is non-blocking; wait for room in the driver's queue.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return WriteOutcome::Failed;
            }
            pollfd room{m_writeHandle, POLLOUT, 0};
            const int ready = ::poll(&room, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0 || (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                return WriteOutcome::Failed;
            }
            continue;
        }
        return WriteOutcome::Failed;
    }
    return WriteOutcome::Written;
}

void SerialPortService::HandleWriteFailure(quint64 session)
{
    if (session != m_session.load() || !m_open) {
        return;
    }
    ClosePort();
    m_log.AppendLogLine(kSendFailed);
}

void SerialPortService::HandlePortLost(quint64 session)
{
    if (session != m_session.load() || !m_open) {
        return;
    }
    FinishClose();
    m_log.AppendLogLine(kPortLost);
    emit portLost();
}

std::vector<uint8_t> SerialPortService::HexTextToBytes(std::string_view text)
{
    std::vector<uint8_t> bytes;
    size_t i = 0;
    while (true) {
        while (i < text.size() && HexValue(text[i]) < 0) {
            ++i;
        }
        if (i >= text.size()) {
            break;
        }
        const int high = HexValue(text[i]);
        const int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        bytes.push_back(static_cast<uint8_t>(low < 0 ? high : high * 16 + low));
        // Two steps also after a single digit: the separator behind it is skipped with it.
        i += 2;
    }
    return bytes;
}

bool SerialPortService::IsOpen() const { return m_open; }

int SerialPortService::BytesWaiting()
{
    std::lock_guard lock(m_inputMutex);
    return static_cast<int>(std::min<size_t>(m_input.size(), INT_MAX));
}

int SerialPortService::Read(uint8_t* dest, int count)
{
    std::lock_guard lock(m_inputMutex);
    m_wakePosted = false;
    const auto n = std::min(static_cast<size_t>(std::max(count, 0)), m_input.size());
    std::memcpy(dest, m_input.data(), n);
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
}

void SerialPortService::ClearCounters()
{
    m_state.counters.RxCount = 0;
    m_state.counters.TxCount = 0;
}

bool SerialPortService::OpenInReader(const QString& portName, qint32 baud)
{
    m_port->setPortName(portName);
    m_port->setBaudRate(baud);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_port->setReadBufferSize(0);
    if (!m_port->open(QIODevice::ReadWrite)) {
        return false;
    }
    // A pseudo-terminal refuses the modem-line calls; the port works without them.
    m_port->setDataTerminalReady(false);
    m_port->setRequestToSend(false);
    m_port->clearError();
    m_port->clear(QSerialPort::Input);
    m_port->readAll();
    {
        std::lock_guard lock(m_inputMutex);
        m_input.clear();
    }
    std::lock_guard lock(m_writeMutex);
    m_writeHandle = static_cast<int>(m_port->handle());
    m_baud = baud;
    return true;
}

void SerialPortService::CloseInReader()
{
    {
        std::lock_guard lock(m_writeMutex);
        m_writeHandle = -1;
    }
    if (m_port->isOpen()) {
        m_port->close();
    }
}

void SerialPortService::DrainPort()
{
    const QByteArray data = m_port->readAll();
    if (data.isEmpty()) {
        return;
    }
    {
        std::lock_guard lock(m_inputMutex);
        m_input.insert(m_input.end(), data.begin(), data.end());
    }
    if (m_inputWake && !m_wakePosted.exchange(true)) {
        emit inputArrived();
    }
}

}  // namespace telsoren::link
