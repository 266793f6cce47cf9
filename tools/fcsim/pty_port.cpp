/*
 * Holds the simulator's end of a pseudo-terminal and queues outgoing bytes so that writes never
 * stall the caller. Open creates the pair in raw mode, makes the master non-blocking and closes
 * the slave. MakeLink optionally points a symbolic link at the slave device, and Close removes
 * that link only if it still points there. Write appends to m_pending and calls Flush. Flush
 * writes from m_pendingStart onward and times each stretch in which bytes stay queued, ending it
 * when the queue drains or DiscardPending drops it. Stats fills in the queued byte count only when
 * it is asked.
 */
#include "fcsim/pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace telsoren::fcsim {

PtyPort::~PtyPort() { Close(); }

bool PtyPort::Open(std::string* error)
{
    // Reopening starts with fresh statistics and an empty queue, so nothing from the previous
    // device is sent on the new one.
    Close();
    m_stats = {};
    ClearPending();
    m_blocked = false;
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B500000);
    cfsetospeed(&raw, B500000);
    // openpty writes the slave device's path into name; that path becomes DevicePath.
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        if (error) {
            *error = std::string("openpty failed: ") + std::strerror(errno);
        }
        return false;
    }
    // Raw on the master too: nothing may translate the frames' bytes on their way out.
    termios masterMode{};
    if (tcgetattr(m_master, &masterMode) == 0) {
        cfmakeraw(&masterMode);
        tcsetattr(m_master, TCSANOW, &masterMode);
    }
    // Non-blocking, write returns a short count or fails with EAGAIN when the pty is full, and
    // Flush keeps the remainder queued.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Keeps the master from being inherited by child processes started with exec.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // Nothing is sent until a reader opens the far end, so it never starts with a backlog of old frames.
    close(m_slave);
    // Set to -1 so Close does not close the descriptor a second time.
    m_slave = -1;
    m_devicePath = name;
    return true;
}

bool PtyPort::MakeLink(const std::string& linkPath, std::string* error)
{
    struct stat st {};
    // lstat examines the link itself, so even a dangling link is recognised and replaced.
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            if (error) {
                *error = linkPath + " exists and is not a symbolic link; not replaced";
            }
            return false;
        }
        // The result is not checked; if the name still exists, symlink fails below with EEXIST and
        // the error is reported.
        unlink(linkPath.c_str());
    }
    if (symlink(m_devicePath.c_str(), linkPath.c_str()) != 0) {
        if (error) {
            *error = "cannot link " + linkPath + ": " + std::strerror(errno);
        }
        return false;
    }
    m_linkPath = linkPath;
    return true;
}

void PtyPort::Close()
{
    if (!m_linkPath.empty()) {
        // Only our own link: someone may have pointed the name elsewhere since.
        char target[512] = {};
        // readlink does not NUL-terminate, so the target is compared using the returned length.
        const ssize_t n = readlink(m_linkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && m_devicePath == std::string(target, static_cast<size_t>(n))) {
            unlink(m_linkPath.c_str());
        }
        m_linkPath.clear();
    }
    if (m_master >= 0) {
        close(m_master);
    }
    if (m_slave >= 0) {
        close(m_slave);
    }
    m_master = m_slave = -1;
}

void PtyPort::Write(std::span<const uint8_t> bytes, int64_t nowMicros)
{
    // Once the queue is fully written, it is reset so the already-sent bytes at its front are not
    // kept.
    if (Pending() == 0) {
        ClearPending();
    }
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    Flush(nowMicros);
}

void PtyPort::Flush(int64_t nowMicros)
{
    if (m_master < 0 || Pending() == 0) {
        return;
    }
    // A failed write (-1, e.g. EAGAIN) moves nothing, because only positive counts advance the
    // offset.
    const ssize_t n = write(m_master, m_pending.data() + m_pendingStart, Pending());
    ++m_stats.writeCalls;
    if (n > 0) {
        m_pendingStart += static_cast<size_t>(n);
        m_stats.bytesWritten += static_cast<uint64_t>(n);
    }
    if (Pending() > 0) {
        // blockedWrites counts every flush that leaves bytes behind; blockedEpisodes counts only
        // the first flush of each stretch.
        ++m_stats.blockedWrites;
        if (!m_blocked) {
            m_blocked = true;
            m_blockStart = nowMicros;
            ++m_stats.blockedEpisodes;
        }
        // Keep the waiting bytes at the front without moving them on every tick.
        if (m_pendingStart > (1u << 16) && m_pendingStart > m_pending.size() / 2) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingStart));
            m_pendingStart = 0;
        }
        return;
    }
    // Everything has been written, so any blocked stretch ends now.
    ClearPending();
    EndBlockedStretch(nowMicros);
}

bool PtyPort::PeerOpen() const
{
    if (m_master < 0) {
        return false;
    }
    pollfd p{m_master, POLLOUT, 0};
    // Zero timeout, so this only polls; a poll failure also reports no peer.
    return poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
}

void PtyPort::DiscardPending(int64_t nowMicros)
{
    // Dropped bytes are counted, not silently lost.
    m_stats.bytesDiscarded += Pending();
    ClearPending();
    EndBlockedStretch(nowMicros);
}

void PtyPort::ClearPending()
{
    m_pending.clear();
    m_pendingStart = 0;
}

void PtyPort::EndBlockedStretch(int64_t nowMicros)
{
    if (!m_blocked) {
        return;
    }
    m_blocked = false;
    // Duration in microseconds from the first flush that left bytes behind to the drain or the
    // drop.
    const int64_t blocked = nowMicros - m_blockStart;
    m_stats.blockedMicros += blocked;
    m_stats.longestBlockMicros = std::max(m_stats.longestBlockMicros, blocked);
}

size_t PtyPort::Read(std::vector<uint8_t>& into)
{
    if (m_master < 0) {
        return 0;
    }
    size_t total = 0;
    uint8_t buf[4096];
    for (;;) {
        // Drains until read returns 0 or fails, such as with EAGAIN once the non-blocking master
        // is empty; errors are not told apart from an empty queue.
        const ssize_t n = read(m_master, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        into.insert(into.end(), buf, buf + n);
        total += static_cast<size_t>(n);
    }
    return total;
}

const PortStats& PtyPort::Stats() const
{
    // m_stats is mutable, so this const method can record the current queue size.
    m_stats.bytesPending = Pending();
    return m_stats;
}

}  // namespace telsoren::fcsim
