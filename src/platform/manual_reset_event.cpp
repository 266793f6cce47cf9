/*
 * Guards one flag with a mutex and a condition variable. Each Wait checks the flag under the lock,
 * so a Set made before the wait still ends it at once.
 */
#include "manual_reset_event.h"

namespace telsoren::platform {

void ManualResetEvent::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    // Notified after the lock is released, so woken waiters do not block again on a mutex still
    // held here.
    m_changed.notify_all();
}

void ManualResetEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool ManualResetEvent::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool ManualResetEvent::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_set; });
}

bool ManualResetEvent::Wait(std::chrono::milliseconds timeout, std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, stop, timeout, [this] { return m_set; });
}

}  // namespace telsoren::platform
