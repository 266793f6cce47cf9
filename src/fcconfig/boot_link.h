#pragma once

#include "link/link_sinks.h"
#include "link/telemetry_state.h"

namespace telsoren::fcconfig {

// Calls the boot loader: bursts of 0xAA every tick until it answers or the bursts run out. Runs on the
// user-interface thread; the window's 10 ms timer drives BootLinkTick.
class BootLinkCaller {
public:
    static constexpr int kMaxBursts = 1000;
    static constexpr int kPeriodMs = 10;

    BootLinkCaller(link::LinkState& state, link::TextSender& sender, link::LogSink& log)
        : m_state(state), m_sender(sender), m_log(log)
    {
    }

    // Sets the link state to calling and logs the start. The caller starts the timer unless it runs;
    // a second press during a call keeps its count.
    void StartBootLink();
    // One tick: false when the call has ended (answered or out of bursts) and the timer must stop.
    bool BootLinkTick();
    int Bursts() const { return m_bursts; }

private:
    link::LinkState& m_state;
    link::TextSender& m_sender;
    link::LogSink& m_log;
    int m_bursts = 0;
};

}  // namespace telsoren::fcconfig
