#include "fcsim/sim_runner.h"

#include <poll.h>

#include <chrono>
#include <ctime>

namespace telsoren::fcsim {

namespace {

constexpr int64_t kTickMicros = 1000;
constexpr int64_t kReplayGraceMicros = 200000;

// Sleeps until the next tick, waking early when the ground station writes. fd -1 only sleeps (a hung-up
// pty would wake poll at once).
void WaitForInput(int fd, int64_t micros)
{
    if (micros <= 0) {
        return;
    }
    pollfd p{fd, POLLIN, 0};
    timespec timeout{static_cast<time_t>(micros / 1000000), static_cast<long>((micros % 1000000) * 1000)};
    ppoll(&p, fd >= 0 ? 1 : 0, &timeout, nullptr);
}

}  // namespace

SimRunner::SimRunner(SimConfig config, RunOptions options) : m_sim(std::move(config)), m_options(options) {}

int64_t SimRunner::NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SimRunner::Open(const std::string& linkPath, std::string* error)
{
    if (!m_port.Open(error)) {
        return false;
    }
    return linkPath.empty() || m_port.MakeLink(linkPath, error);
}

void SimRunner::Run(RunControl& control, const std::function<void(const std::string&)>& statsOut)
{
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    in.reserve(4096);
    out.reserve(16384);
    const int64_t start = NowMicros();
    const int64_t end =
        m_options.durationSeconds > 0 ? start + static_cast<int64_t>(m_options.durationSeconds * 1e6) : INT64_MAX;
    m_sim.Start(start);
    std::unique_ptr<link::LinkReplaySource> replay;
    if (m_options.replay) {
        replay = std::make_unique<link::LinkReplaySource>(m_options.replay);
        replay->SetSpeed(m_options.replaySpeed);
    }
    int64_t nextTick = start;
    int64_t now = start;
    int64_t openedAt = -1;
    int64_t playedAt = -1;
    while (!control.stop.load() && now < end && !(playedAt >= 0 && now - playedAt > kReplayGraceMicros)) {
        if (replay && playedAt < 0 && replay->Finished() && m_port.Pending() == 0) {
            // Played: the reader gets a moment to take the last bytes before the pty hangs up.
            playedAt = now;
        }
        const int64_t before = now;
        now = NowMicros();
        const bool peerOpen = m_port.PeerOpen();
        if (!peerOpen && m_port.Pending() > 0) {
            m_port.DiscardPending(now);
        }
        const bool reading = peerOpen && !control.holdReading.load();
        in.clear();
        if (reading && m_port.Read(in) > 0 && !replay) {
            m_sim.OnDownlink(in, now, out);
        }
        if (replay) {
            // A record plays only to a listener, and waits for a reader that stopped taking bytes. A
            // reader that has just opened the port may still be clearing its input: give it a moment.
            if (!peerOpen) {
                openedAt = -1;
            } else if (openedAt < 0) {
                openedAt = now;
            }
            if (peerOpen && now - openedAt >= kReplayGraceMicros && m_port.Pending() < m_options.maxPendingBytes) {
                replay->Advance(static_cast<uint64_t>(now - before));
                const int waiting = replay->BytesWaiting();
                const size_t at = out.size();
                out.resize(at + static_cast<size_t>(waiting));
                out.resize(at + static_cast<size_t>(replay->Read(out.data() + at, waiting)));
            }
        } else {
            // The clock runs on with nobody listening, or with a reader that stopped taking bytes, but the
            // frames are counted as skipped instead of piling up.
            m_sim.Advance(now, out, peerOpen && m_port.Pending() < m_options.maxPendingBytes);
        }
        if (!peerOpen) {
            out.clear();
        } else if (!out.empty()) {
            m_port.Write(out, now);
            out.clear();
        } else {
            m_port.Flush(now);
        }
        if (control.toggleMute.exchange(false)) {
            m_sim.SetMute(!m_sim.Muted());
            statsOut(m_sim.Muted() ? "fcsim: muted, answering nothing\n" : "fcsim: answering again\n");
        }
        m_lastNow = now;
        if (control.statsRequested.exchange(false)) {
            statsOut(Report());
        }
        nextTick += kTickMicros;
        if (nextTick < now - 100 * kTickMicros) {
            // Held up for long (stopped by a debugger, starved): pick up from now, the schedule catches up.
            nextTick = now + kTickMicros;
        }
        WaitForInput(reading ? m_port.Fd() : -1, nextTick - NowMicros());
    }
    // What the ground station wrote before the stop still gets its answers.
    in.clear();
    out.clear();
    if (m_port.PeerOpen() && m_port.Read(in) > 0) {
        now = NowMicros();
        m_sim.OnDownlink(in, now, out);
        m_port.Write(out, now);
    }
    const int64_t drainEnd = NowMicros() + static_cast<int64_t>(m_options.drainMillis) * 1000;
    while (m_port.Pending() > 0 && m_port.PeerOpen() && NowMicros() < drainEnd) {
        WaitForInput(-1, kTickMicros);
        m_port.Flush(NowMicros());
    }
    m_lastNow = NowMicros();
}

std::string SimRunner::Report() const
{
    return FormatStats(m_sim.Stats(), m_sim.ElapsedSeconds(m_lastNow), &m_port.Stats());
}

}  // namespace telsoren::fcsim
