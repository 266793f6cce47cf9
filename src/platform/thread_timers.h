#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace telsoren::platform {

// Nine independent periodic channels whose handlers run on the thread that owns this object (the
// user-interface thread). Each enabled channel has a worker thread that sleeps its interval and then
// queues one tick without waiting for it. Ticks are not merged: a handler slower than its interval finds
// the next ticks waiting and runs them one after another, up to kMaxQueuedTicks waiting ticks; a tick
// that falls due while that many wait is skipped, so a slow handler cannot flood the event queue.
// A tick queued before its channel was disabled is dropped. A handler always runs to its end before the
// next tick of its channel, even when it spins an event loop of its own.
// Why not QTimer: most windows that use these do one unit of work per tick (a CSV row, an auto-send, an
// RC frame, an X-Y point), so late ticks are caught up within a bound instead of merged, and a handler
// that spins an event loop of its own (a message box, a wait) is never re-entered by its own ticks while
// the other channels keep ticking. Nine channels per owner mirror the system's iThreadTimers1.
class ThreadTimers : public QObject {
    Q_OBJECT

public:
    static constexpr int kChannelCount = 9;
    static constexpr int kDefaultIntervalMs = 1000;
    // Ticks of one channel that may wait, queued but not yet handled.
    static constexpr int kMaxQueuedTicks = 3;

    explicit ThreadTimers(QObject* parent = nullptr);
    // Stops and joins the workers; no handler runs after this.
    ~ThreadTimers() override;

    // Channels are numbered 0 to kChannelCount - 1; other numbers are ignored.
    // An interval of 0 or less becomes 1 ms. On an enabled channel the wait restarts at once with the new
    // interval; a disabled channel uses it from its next wait.
    void SetInterval(int channel, int milliseconds);
    int Interval(int channel) const;
    // Disabling pauses the worker where it is in its wait; enabling lets it go on from there.
    void SetEnabled(int channel, bool enabled);
    bool IsEnabled(int channel) const;
    void SetHandler(int channel, std::function<void()> handler);

    // Ticks queued and not yet handled.
    int QueuedTicks(int channel) const;
    // Ticks that fell due while the backlog was full and were therefore not queued.
    int SkippedTicks(int channel) const;

private:
    struct Channel;

    void RunWorker(int index);
    void HandleTick(int index, uint64_t epoch);
    void RunTick(Channel& channel, uint64_t epoch);

    std::array<std::unique_ptr<Channel>, kChannelCount> m_channels;
};

}  // namespace telsoren::platform
