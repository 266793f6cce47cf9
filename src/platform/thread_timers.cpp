#include "thread_timers.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace telsoren::platform {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct ThreadTimers::Channel {
    // Shared with the worker, under mutex.
    std::mutex mutex;
    std::condition_variable changed;
    int intervalMs = kDefaultIntervalMs;
    bool enabled = false;
    bool stop = false;
    // The wait in progress: its end while enabled, what is left of it while disabled. The callers set
    // these as well as the worker, so a pause or an interval change takes effect at the moment of the call,
    // wherever the worker happens to be.
    bool waiting = false;
    Clock::time_point deadline;
    Clock::duration remaining{};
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
        if (c.enabled) {
            c.deadline = Clock::now() + std::chrono::milliseconds(c.intervalMs);
        }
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
        const Clock::time_point now = Clock::now();
        if (enabled) {
            c.deadline = now + (c.waiting ? c.remaining : std::chrono::milliseconds(c.intervalMs));
            c.waiting = true;
        } else {
            c.remaining = std::max(c.deadline - now, Clock::duration::zero());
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
    Channel& c = *m_channels[index];
    std::unique_lock lock(c.mutex);
    for (;;) {
        c.changed.wait(lock, [&] { return c.stop || c.enabled; });
        if (c.stop) {
            return;
        }
        const Clock::time_point now = Clock::now();
        if (now < c.deadline) {
            // Woken early by a change of interval or state, or by the deadline itself: look again.
            c.changed.wait_until(lock, c.deadline);
            continue;
        }
        c.deadline = now + std::chrono::milliseconds(c.intervalMs);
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
