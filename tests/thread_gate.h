#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace telsoren::testing {

// Holds a worker where a slow disk or device would, until the test lets it go. The held thread gives up
// after a generous time, so a program that waits for it fails its test instead of hanging it.
class ThreadGate {
public:
    // Called on the thread to hold.
    void Hold()
    {
        std::unique_lock lock(m_mutex);
        m_holding = true;
        m_changed.notify_all();
        m_timedOut = !m_changed.wait_for(lock, kGiveUp, [this] { return m_released; });
        m_holding = false;
    }

    void Release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

    bool Holding() const
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }

    // The held thread went on by itself: nothing released it in time.
    bool TimedOut() const
    {
        std::lock_guard lock(m_mutex);
        return m_timedOut;
    }

private:
    static constexpr std::chrono::seconds kGiveUp{20};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    bool m_released = false;
    bool m_timedOut = false;
};

}  // namespace telsoren::testing
