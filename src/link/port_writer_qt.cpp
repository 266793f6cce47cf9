/*
 * Provides the portable reader and writer built on QSerialPort's own buffering and signals, and on
 * builds without Q_OS_UNIX makes them the default factories. The writer hands QSerialPort a piece
 * only when its buffer is empty and calls wake on each bytesWritten, so the caller's pump offers
 * the next piece then. The reader copies everything readAll returns on each readyRead into
 * deliver. Attach first calls Detach, so attaching twice keeps a single connection.
 */
#include <QSerialPort>
#include <QThread>
#include <algorithm>

#include "link/port_writer.h"

namespace telsoren::link {

namespace {

// QSerialPort keeps what it was given in a buffer of its own and writes it when the system has room;
// a piece is handed over only once the previous one has left, so the queue of whole writes stays ours.
class QtPortWriter : public PortWriter {
public:
    QtPortWriter(QSerialPort& port, std::function<void()> wake) : m_port(port), m_wake(std::move(wake)) {}
    ~QtPortWriter() override { Detach(); }

    void Attach() override
    {
        Detach();
        m_connection = QObject::connect(&m_port, &QSerialPort::bytesWritten, &m_port, [this] { m_wake(); });
    }
    void Detach() override { QObject::disconnect(m_connection); }

    qint64 Offer(std::span<const uint8_t> bytes) override
    {
        // Returning 0 means "offer again on wake": bytesWritten fires as the buffer drains, and
        // the pump comes back with the rest.
        if (m_port.bytesToWrite() > 0) {
            return 0;
        }
        constexpr qint64 kPiece = 64 * 1024;
        // For a 100000-byte write, the first offer takes 65536 bytes and the remaining 34464 go
        // once that piece has left.
        const qint64 size = std::min<qint64>(kPiece, static_cast<qint64>(bytes.size()));
        return m_port.write(reinterpret_cast<const char*>(bytes.data()), size);
    }

    // The pump counts a write as finished only when this holds, so a write is done when its bytes
    // have left QSerialPort's buffer, not when they entered it.
    bool Drained() const override { return m_port.bytesToWrite() == 0; }

private:
    QSerialPort& m_port;
    std::function<void()> m_wake;
    QMetaObject::Connection m_connection;
};

class QtPortReader : public PortReader {
public:
    QtPortReader(QSerialPort& port, std::function<void(const char*, size_t)> deliver)
        : m_port(port), m_deliver(std::move(deliver))
    {
    }
    ~QtPortReader() override { Detach(); }

    void Attach() override
    {
        Detach();
        m_connection = QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] {
            const QByteArray data = m_port.readAll();
            if (!data.isEmpty()) {
                m_deliver(data.constData(), static_cast<size_t>(data.size()));
            }
        });
    }
    void Detach() override { QObject::disconnect(m_connection); }

private:
    QSerialPort& m_port;
    std::function<void(const char*, size_t)> m_deliver;
    QMetaObject::Connection m_connection;
};

}  // namespace

std::unique_ptr<PortReader> MakeQtPortReader(QSerialPort& port, std::function<void(const char*, size_t)> deliver)
{
    return std::make_unique<QtPortReader>(port, std::move(deliver));
}

std::unique_ptr<PortWriter> MakeQtPortWriter(QSerialPort& port, std::function<void()> wake)
{
    return std::make_unique<QtPortWriter>(port, std::move(wake));
}

#ifndef Q_OS_UNIX
std::unique_ptr<PortWriter> MakePortWriter(QSerialPort& port, std::function<void()> wake)
{
    return MakeQtPortWriter(port, std::move(wake));
}

// With no probe, a read error is never taken as a hang-up, so the service's error handler closes
// the line only on ResourceError.
bool ReadErrorMeansHangUp(QSerialPort&) { return false; }

// The hang-up callback is unused here; a lost line is noticed only through errorOccurred.
std::unique_ptr<PortReader> MakePortReader(QSerialPort& port, std::function<void(const char*, size_t)> deliver,
                                           std::function<void()>)
{
    return MakeQtPortReader(port, std::move(deliver));
}

std::string RaiseThreadPriority()
{
    // The returned text names the level that was set.
    QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);
    return "time-critical";
}
#endif

}  // namespace telsoren::link
