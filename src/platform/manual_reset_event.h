#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace telsoren::platform {

// A manual-reset event: once set it stays set, releasing every waiter, until someone resets it.
class ManualResetEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was set before the time-out ran out; a set event returns at once.
    bool Wait(std::chrono::milliseconds timeout);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

}  // namespace telsoren::platform
