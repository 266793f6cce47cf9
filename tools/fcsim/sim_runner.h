#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fcsim/fc_simulator.h"
#include "fcsim/pty_port.h"
#include "link/link_replay_source.h"

namespace telsoren::fcsim {

// Flags a signal handler or another thread may set while the loop runs.
struct RunControl {
    std::atomic<bool> stop{false};
    std::atomic<bool> statsRequested{false};
    std::atomic<bool> toggleMute{false};
    // While set, nothing the ground station writes is read, as a device whose input stalls: the pty fills
    // and the ground station's writes have to wait.
    std::atomic<bool> holdReading{false};
};

struct RunOptions {
    double durationSeconds = 0;           ///< 0: until stopped
    size_t maxPendingBytes = 256 * 1024;  ///< beyond this, telemetry is skipped, not queued
    int drainMillis = 2000;               ///< after the stop, how long to wait for a reader to take the rest
    /// A recorded flight to play instead of the simulated telemetry; its clock runs while a reader has the
    /// port open, and the run ends when it has played.
    std::shared_ptr<const link::LinkRecord> replay;
    link::ReplaySpeed replaySpeed = link::ReplaySpeed::Normal;
};

// The simulator on a pty, ticking once a millisecond: reads what the PC sent, writes everything due in
// one write per tick.
class SimRunner {
public:
    SimRunner(SimConfig config, RunOptions options);

    bool Open(const std::string& linkPath, std::string* error);
    const std::string& DevicePath() const { return m_port.DevicePath(); }

    // Runs until control.stop is set or the duration has passed, then waits up to drainMillis for the
    // reader to take what is still queued. statsOut receives the report on each request.
    void Run(RunControl& control, const std::function<void(const std::string&)>& statsOut);

    std::string Report() const;
    FcSimulator& Simulator() { return m_sim; }
    const PtyPort& Port() const { return m_port; }

    static int64_t NowMicros();

private:
    FcSimulator m_sim;
    PtyPort m_port;
    RunOptions m_options;
    int64_t m_lastNow = 0;
};

}  // namespace telsoren::fcsim
