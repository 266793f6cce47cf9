#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <vector>

#include "link/port_writer.h"
#include "link/read_pace.h"

namespace telsoren::link {

namespace {

// Writes straight to the non-blocking descriptor; when the driver's queue is full a notifier says when
// it has room again.
class PosixPortWriter : public PortWriter {
public:
    PosixPortWriter(QSerialPort& port, std::function<void()> wake) : m_port(port), m_wake(std::move(wake)) {}
    ~PosixPortWriter() override { Detach(); }

    void Attach() override
    {
        Detach();
        m_handle = static_cast<int>(m_port.handle());
        m_room = new QSocketNotifier(m_handle, QSocketNotifier::Write, &m_port);
        m_room->setEnabled(false);
        QObject::connect(m_room, &QSocketNotifier::activated, m_room, [this] {
            m_room->setEnabled(false);
            m_wake();
        });
    }

    void Detach() override
    {
        delete m_room;
        m_room = nullptr;
        m_handle = -1;
    }

    qint64 Offer(std::span<const uint8_t> bytes) override
    {
        if (m_handle < 0) {
            return -1;
        }
        while (true) {
            const ssize_t written = ::write(m_handle, bytes.data(), bytes.size());
            if (written > 0) {
                return written;
            }
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
                m_room->setEnabled(true);
                return 0;
            }
            return -1;
        }
    }

    bool Drained() const override { return true; }

private:
    QSerialPort& m_port;
    std::function<void()> m_wake;
    int m_handle = -1;
    QSocketNotifier* m_room = nullptr;  ///< a child of the port, so it lives on the port's thread
};

// Reads the non-blocking descriptor itself. QSerialPort's own reading is switched off: it wakes the
// thread for every chunk the driver hands up, hundreds of times a second on a busy line.
class PosixPortReader : public PortReader {
public:
    // A terminal line hands its reader at most about this much at a time (the line discipline's buffer);
    // a read that took this much found more waiting behind it.
    static constexpr qint64 kBacklogBytes = 4096;

    PosixPortReader(QSerialPort& port, std::function<void(const char*, size_t)> deliver, std::function<void()> hungUp)
        : m_port(port), m_deliver(std::move(deliver)), m_hungUp(std::move(hungUp)), m_buffer(64 * 1024)
    {
    }
    ~PosixPortReader() override { Detach(); }

    void Attach() override
    {
        Detach();
        m_handle = static_cast<int>(m_port.handle());
        for (QSocketNotifier* own : m_port.findChildren<QSocketNotifier*>()) {
            if (own->type() == QSocketNotifier::Read && own->socket() == m_handle) {
                own->setEnabled(false);
            }
        }
        m_arrived = new QSocketNotifier(m_handle, QSocketNotifier::Read, &m_port);
        m_later = new QTimer(&m_port);
        m_later->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_arrived, &QSocketNotifier::activated, m_arrived, [this] {
            m_arrived->setEnabled(false);
            const qint64 got = ReadWaiting();
            if (got >= kBacklogBytes) {
                m_arrived->setEnabled(true);
            } else if (got >= 0) {
                // How fast the line runs is not known yet after a quiet spell.
                m_lastRead = std::chrono::steady_clock::now();
                m_later->start(ReadPace::kShortestMs);
            }
        });
        // Repeats while bytes keep coming: restarting a timer at every batch costs more than the batch.
        QObject::connect(m_later, &QTimer::timeout, m_later, [this] {
            const auto now = std::chrono::steady_clock::now();
            const qint64 got = ReadWaiting();
            if (got < 0) {
                return;
            }
            if (got == 0 || got >= kBacklogBytes) {
                // Quiet again: wait for the next byte without a timer. A backlog in the system (the line
                // caught up after a stall) is drained as fast as it comes, or the device has to wait.
                m_later->stop();
                m_arrived->setEnabled(true);
                return;
            }
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - m_lastRead);
            m_lastRead = now;
            const int pause = ReadPace::NextPauseMs(got, elapsed.count());
            if (pause != m_later->interval()) {
                m_later->start(pause);
            }
        });
    }

    void Detach() override
    {
        // Either may be the sender of the signal being handled right now.
        if (m_arrived != nullptr) {
            m_arrived->setEnabled(false);
            m_arrived->deleteLater();
            m_arrived = nullptr;
        }
        if (m_later != nullptr) {
            m_later->stop();
            m_later->deleteLater();
            m_later = nullptr;
        }
        m_handle = -1;
    }

private:
    // Everything the system holds now; -1 when the line hung up (reported, and the reader detached).
    qint64 ReadWaiting()
    {
        qint64 total = 0;
        while (m_handle >= 0) {
            const ssize_t got = ::read(m_handle, m_buffer.data(), m_buffer.size());
            if (got > 0) {
                total += got;
                m_deliver(m_buffer.data(), static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            // End of file or an error: an adapter that went away, or a read that merely found nothing.
            if (!ReadErrorMeansHangUp(m_port)) {
                break;
            }
            Detach();
            m_hungUp();
            return -1;
        }
        return total;
    }

    QSerialPort& m_port;
    std::function<void(const char*, size_t)> m_deliver;
    std::function<void()> m_hungUp;
    std::vector<char> m_buffer;
    int m_handle = -1;
    QSocketNotifier* m_arrived = nullptr;  ///< children of the port, so they live on the port's thread
    QTimer* m_later = nullptr;
    std::chrono::steady_clock::time_point m_lastRead;
};

}  // namespace

std::unique_ptr<PortReader> MakePortReader(QSerialPort& port, std::function<void(const char*, size_t)> deliver,
                                           std::function<void()> hungUp)
{
    return std::make_unique<PosixPortReader>(port, std::move(deliver), std::move(hungUp));
}

std::string RaiseThreadPriority()
{
    sched_param slot{};
    slot.sched_priority = sched_get_priority_min(SCHED_RR);
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &slot) == 0) {
        return "round-robin";
    }
    // Linux gives each thread a nice value of its own.
    const int base = getpriority(PRIO_PROCESS, 0);
    for (const int lower : {10, 5, 2}) {
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), base - lower) == 0) {
            return "nice " + std::to_string(base - lower);
        }
    }
    return {};
}

std::unique_ptr<PortWriter> MakePortWriter(QSerialPort& port, std::function<void()> wake)
{
    return std::make_unique<PosixPortWriter>(port, std::move(wake));
}

bool ReadErrorMeansHangUp(QSerialPort& port)
{
    pollfd probe{static_cast<int>(port.handle()), POLLIN, 0};
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace telsoren::link
