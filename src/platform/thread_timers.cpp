#include "thread_timers.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace telsoren::platform {

struct ThreadTimers::Channel {
    // Shared with the worker, under mutex.
    std::mutex mutex;
    std::condition_variable changed;
    int intervalMs = kDefaultIntervalMs;
    bool enabled = false;
    bool restart = false;  // an enabled channel's interval changed: start the wait again
    bool stop = false;
    uint64_t epoch = 0;  // counts disablings; a tick from an older epoch is dropped
    int queued = 0;
    int skipped = 0;
    std::thread worker;

    // User-interface thread only.
    std::function<void()> handler;
    bool running = false;
    std::deque<uint64_t> deferred;  // ticks that arrived while the handler spun an event loop
};

namespace {

bool ValidChannel(int channel) { return channel >= 0 && channel < ThreadTimers::kChannelCount; }

}  // namespace

ThreadTimers::ThreadTimers(QObject* parent) : QObject(parent)
{
    for (auto& channel : m_channels) {
        channel = std::make_unique<Channel>();
    }
}

ThreadTimers::~ThreadTimers()
{
    for (auto& channel : m_channels) {
        {
            std::lock_guard lock(channel->mutex);
            channel->stop = true;
        }
        channel->changed.notify_all();
    }
    for (auto& channel : m_channels) {
        if (channel->worker.joinable()) {
            channel->worker.join();
        }
    }
    // Ticks still queued are discarded with the object's posted events.
}

void ThreadTimers::SetInterval(int channel, int milliseconds)
{
    if (!ValidChannel(channel)) {
        return;
    }
    Channel& c = *m_channels[channel];
    {
        std::lock_guard lock(c.mutex);
        c.intervalMs = std::max(milliseconds, 1);
        c.restart = c.enabled;
    }
    c.changed.notify_all();
}

int ThreadTimers::Interval(int channel) const
{
    if (!ValidChannel(channel)) {
        return 0;
    }
    std::lock_guard lock(m_channels[channel]->mutex);
    return m_channels[channel]->intervalMs;
}

void ThreadTimers::SetEnabled(int channel, bool enabled)
{
    if (!ValidChannel(channel)) {
        return;
    }
    Channel& c = *m_channels[channel];
    {
        std::lock_guard lock(c.mutex);
        if (c.enabled == enabled) {
            return;
        }
        c.enabled = enabled;
        if (!enabled) {
            ++c.epoch;
        }
    }
    c.changed.notify_all();
    // A worker is started on first use only: most windows use two or three of their nine channels.
    if (enabled && !c.worker.joinable()) {
        c.worker = std::thread([this, channel] { RunWorker(channel); });
    }
}

bool ThreadTimers::IsEnabled(int channel) const
{
    if (!ValidChannel(channel)) {
        return false;
    }
    std::lock_guard lock(m_channels[channel]->mutex);
    return m_channels[channel]->enabled;
}

void ThreadTimers::SetHandler(int channel, std::function<void()> handler)
{
    if (ValidChannel(channel)) {
        m_channels[channel]->handler = std::move(handler);
    }
}

int ThreadTimers::QueuedTicks(int channel) const
{
    if (!ValidChannel(channel)) {
        return 0;
    }
    std::lock_guard lock(m_channels[channel]->mutex);
    return m_channels[channel]->queued;
}

int ThreadTimers::SkippedTicks(int channel) const
{
    if (!ValidChannel(channel)) {
        return 0;
    }
    std::lock_guard lock(m_channels[channel]->mutex);
    return m_channels[channel]->skipped;
}

void ThreadTimers::RunWorker(int index)
{
    using Clock = std::chrono::steady_clock;
    Channel& c = *m_channels[index];
    std::unique_lock lock(c.mutex);
    for (;;) {
        c.changed.wait(lock, [&] { return c.stop || c.enabled; });
        if (c.stop) {
            return;
        }
        c.restart = false;
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(c.intervalMs);
        for (;;) {
            if (c.stop) {
                return;
            }
            if (!c.enabled) {
                // Paused: keep what is left of this wait and go on with it once enabled again.
                const Clock::duration remaining = std::max(deadline - Clock::now(), Clock::duration::zero());
                c.changed.wait(lock, [&] { return c.stop || c.enabled; });
                deadline = Clock::now() + remaining;
                continue;
            }
            if (c.restart) {
                c.restart = false;
                deadline = Clock::now() + std::chrono::milliseconds(c.intervalMs);
            }
            if (Clock::now() >= deadline) {
                break;
            }
            c.changed.wait_until(lock, deadline);
        }
        if (c.queued >= kMaxQueuedTicks) {
            ++c.skipped;
            continue;
        }
        ++c.queued;
        const uint64_t epoch = c.epoch;
        lock.unlock();
        QMetaObject::invokeMethod(
            this, [this, index, epoch] { HandleTick(index, epoch); }, Qt::QueuedConnection);
        lock.lock();
    }
}

void ThreadTimers::HandleTick(int index, uint64_t epoch)
{
    Channel& c = *m_channels[index];
    if (c.running) {
        // The handler is still running and spins an event loop: keep the tick for when it returns.
        c.deferred.push_back(epoch);
        return;
    }
    struct RunningFlag {
        bool& flag;
        explicit RunningFlag(bool& f) : flag(f) { flag = true; }
        ~RunningFlag() { flag = false; }
    } running(c.running);
    RunTick(c, epoch);
    while (!c.deferred.empty()) {
        const uint64_t next = c.deferred.front();
        c.deferred.pop_front();
        RunTick(c, next);
    }
}

void ThreadTimers::RunTick(Channel& c, uint64_t epoch)
{
    bool current = false;
    {
        std::lock_guard lock(c.mutex);
        --c.queued;
        current = c.enabled && c.epoch == epoch;
    }
    if (current && c.handler) {
        // A copy, so a handler that replaces itself is not destroyed while it runs.
        const std::function<void()> handler = c.handler;
        handler();
    }
}

}  // namespace telsoren::platform
