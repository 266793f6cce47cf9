#include <poll.h>
#include <unistd.h>

#include <QSerialPort>
#include <QSocketNotifier>
#include <cerrno>

#include "link/port_writer.h"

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

}  // namespace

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
