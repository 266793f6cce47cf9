#pragma once

#include <mutex>
#include <stop_token>

namespace telsoren::fcconfig {

// The stop of one transfer. Effects that must never follow a stop (log lines, progress, message boxes)
// run through Unless: once RequestStop has returned, none of them runs any more.
class StopGuard {
public:
    void RequestStop()
    {
        std::lock_guard lock(m_mutex);
        m_source.request_stop();
    }
    bool Stopped() const { return m_source.stop_requested(); }
    std::stop_token Token() const { return m_source.get_token(); }

    template <typename F>
    bool Unless(F&& effect)
    {
        std::lock_guard lock(m_mutex);
        if (m_source.stop_requested()) {
            return false;
        }
        effect();
        return true;
    }

private:
    std::mutex m_mutex;
    std::stop_source m_source;
};

}  // namespace telsoren::fcconfig
