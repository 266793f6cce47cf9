#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fcsim/sim_stats.h"

namespace telsoren::fcsim {

// The simulator's end of a pseudo-terminal. The far end is what a ground station opens as its serial
// port. Writes never block: what the pty does not take waits here, and the time it waits is counted,
// because a pty stalls its writer when nobody reads instead of dropping bytes as a real line would.
class PtyPort {
public:
    PtyPort() = default;
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // Opens the pair in raw mode (no echo, no line editing). The far end is left for the ground station;
    // the mode stays with the device when it is closed and opened again.
    bool Open(std::string* error);
    // Makes linkPath a symbolic link to the device; an existing symbolic link there is replaced, any
    // other file is left alone. The link is removed again when the port closes.
    bool MakeLink(const std::string& linkPath, std::string* error);
    void Close();

    const std::string& DevicePath() const { return m_devicePath; }
    int Fd() const { return m_master; }

    // Queues bytes and writes as much as the pty takes now.
    void Write(std::span<const uint8_t> bytes, int64_t nowMicros);
    // Writes what waits; call it every tick.
    void Flush(int64_t nowMicros);
    size_t Pending() const { return m_pending.size() - m_pendingStart; }
    // True while someone has the far end open; a pty with no reader reports a hang-up.
    bool PeerOpen() const;
    // Forgets what waits: the reader that was to take it has closed the port. Ends a blocked stretch.
    void DiscardPending(int64_t nowMicros);
    // Appends everything the ground station has written; returns the count.
    size_t Read(std::vector<uint8_t>& into);

    const PortStats& Stats() const;

private:
    void ClearPending();
    // The pty takes bytes again, or they were dropped: the time it held them up counts.
    void EndBlockedStretch(int64_t nowMicros);

    int m_master = -1;
    int m_slave = -1;
    std::string m_devicePath;
    std::string m_linkPath;
    std::vector<uint8_t> m_pending;
    size_t m_pendingStart = 0;
    bool m_blocked = false;
    int64_t m_blockStart = 0;
    mutable PortStats m_stats;
};

}  // namespace telsoren::fcsim
