#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace telsoren::platform {

// A manual-reset event: once set it stays set, releasing every waiter, until someone resets it.
class ManualResetEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was set before the time-out ran out; a set event returns at once.
    bool Wait(std::chrono::milliseconds timeout);
    // The same, but a stop request ends the wait at once (and gives false unless the event is set), so a
    // superseded worker does not sit out its time-out.
    bool Wait(std::chrono::milliseconds timeout, std::stop_token stop);

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_set = false;
};

}  // namespace telsoren::platform
