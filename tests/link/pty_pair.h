#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>

namespace telsoren::link::testing {

// A pseudo-terminal standing in for a serial adapter: the service opens the slave by name, the test plays
// the flight controller on the master end. Closing the master is an unplugged adapter.
class PtyPair {
public:
    PtyPair()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            return;
        }
        m_slaveName = QString::fromLocal8Bit(name);
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair()
    {
        CloseMaster();
        if (m_slave >= 0) {
            ::close(m_slave);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsValid() const { return m_master >= 0 && m_slave >= 0; }
    QString SlaveName() const { return m_slaveName; }
    int SlaveHandle() const { return m_slave; }

    void CloseMaster()
    {
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
    }

    // Writes everything, waiting for room while the slave side drains.
    bool WriteToSlave(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
            if (n > 0) {
                done += n;
                continue;
            }
            pollfd room{m_master, POLLOUT, 0};
            if (::poll(&room, 1, 5000) <= 0) {
                return false;
            }
        }
        return true;
    }

    // A line that holds back what the service writes (output stopped, as by XOFF) until released.
    void HoldOutput(bool hold) { ::tcflow(m_slave, hold ? TCOOFF : TCOON); }

    // Reads what the service wrote until count bytes arrived or nothing came for the idle time.
    QByteArray ReadFromSlave(qsizetype count, std::chrono::milliseconds idle = std::chrono::milliseconds(3000))
    {
        QByteArray bytes;
        char chunk[4096];
        while (bytes.size() < count) {
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(idle.count())) <= 0) {
                break;
            }
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            bytes.append(chunk, n);
        }
        return bytes;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slaveName;
};

// The line rate set on a terminal, as the kernel holds it (also rates without a B constant).
int TerminalSpeed(int handle);

}  // namespace telsoren::link::testing
