#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "fcconfig/stop_guard.h"
#include "fcconfig/transfer_gate.h"
#include "fcconfig/transfer_port.h"
#include "fcconfig/transfer_runner.h"
#include "link/link_sinks.h"
#include "link/telemetry_state.h"

namespace telsoren::fcconfig {

inline constexpr int kPidAttempts = 5;
inline constexpr std::chrono::milliseconds kAckWait{1000};

// Where the PID writer gets its values. Called on the worker thread.
class PidValueSource {
public:
    virtual ~PidValueSource() = default;
    // The values of PID group (1 to 6) as the settings window holds them at this moment; nothing when
    // the port has been closed meanwhile or the stop was requested.
    virtual std::optional<std::vector<int>> ReadGroupValues(int group, std::stop_token stop) = 0;
};

// What one acknowledged exchange works with.
struct AckExchange {
    TransferPort& port;
    link::LinkState& state;
    link::LogSink& log;
    StopGuard& guard;
    std::chrono::milliseconds ackWait = kAckWait;
};

// Sends one frame until the FC acknowledges it with the frame's checksum, at most `attempts` times.
// AckEvent is not reset before a write, so an acknowledgement that came after its wait answers the next
// attempt. Every byte written counts in TxCount, retries included. False after the last failed attempt,
// for a frame shorter than 6 bytes, and as soon as the transfer has been stopped.
bool SendFrameWithAck(const AckExchange& exchange, std::span<const uint8_t> frame, int length, int attempts);

// The body of one PID write: frames 0x10 to 0x15, each built from the values of the moment.
// Names fixed by the system: TPIDThread, Execute.
// Told on the worker thread how the frame of each PID group ended, with the values it carried.
using PidGroupWritten = std::function<void(int group, bool ok, const std::vector<int>& values)>;

class TPIDThread {
public:
    TPIDThread(const AckExchange& exchange, PidValueSource& values, PidGroupWritten written = {})
        : m_x(exchange), m_values(values), m_written(std::move(written))
    {
    }
    void Execute();
    // Every frame went out and was acknowledged, and nobody stopped the write.
    bool Completed() const { return m_completed; }

private:
    void Log(const char* line);

    AckExchange m_x;
    PidValueSource& m_values;
    PidGroupWritten m_written;
    bool m_completed = false;
};

// Starts and supersedes PID writes (the settings window's "写入飞控").
class PidWriter {
public:
    PidWriter(TransferPort& port, link::LinkState& state, link::LogSink& log, PidValueSource& values,
              TransferGate& gate)
        : m_port(port), m_state(state), m_log(log), m_values(values), m_gate(gate)
    {
    }

    // Nothing happens while the port is closed; a firmware write in progress refuses it with one log
    // line. A PID write in progress is told to stop (from then on it neither logs nor resets AckEvent, though
    // the frame it was writing may still go out) and a new one starts with frame 1.
    void StartPidWrite();
    bool Running() const { return m_runner.Running(); }
    bool AnyThreadAlive() const { return m_runner.AnyThreadAlive(); }
    void SetAckWait(std::chrono::milliseconds wait) { m_ackWait = wait; }
    // Set before the first write.
    void SetGroupWritten(PidGroupWritten written) { m_written = std::move(written); }
    // Called on the worker thread when a write has been acknowledged whole; set before the first write.
    void SetWrittenObserver(std::function<void()> written) { m_wholeWritten = std::move(written); }

private:
    TransferPort& m_port;
    link::LinkState& m_state;
    link::LogSink& m_log;
    PidValueSource& m_values;
    TransferGate& m_gate;
    std::chrono::milliseconds m_ackWait = kAckWait;
    PidGroupWritten m_written;
    std::function<void()> m_wholeWritten;
    TransferRunner m_runner;  ///< last: its threads end before the rest goes
};

}  // namespace telsoren::fcconfig
