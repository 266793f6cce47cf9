#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

#include "platform/thread_timers.h"

using namespace telsoren::platform;

namespace {

constexpr int kGenerousMs = 10000;
constexpr int kHourMs = 3600 * 1000;

// Waits on the calling thread (inside a handler, without running events) until the condition holds.
template <typename Condition>
bool WaitUntil(Condition condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > kGenerousMs) {
            return false;
        }
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop until a channel of a separate set has ticked the given number of times, once a
// millisecond: time enough for any tick falling due on the channels under test to be queued, and those
// queued before the last of these ticks to be handled. What did not run by then does not run.
void LetTicksGoBy(int ticks = 20)
{
    ThreadTimers other;
    int seen = 0;
    other.SetHandler(0, [&seen] { ++seen; });
    other.SetInterval(0, 1);
    other.SetEnabled(0, true);
    QTRY_VERIFY_WITH_TIMEOUT(seen >= ticks, kGenerousMs);
}

}  // namespace

class tst_ThreadTimers : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaults();
    void intervalClamp_data();
    void intervalClamp();
    void channelsTickIndependentlyOnTheOwnerThread();
    void slowHandlerQueuesTicksUpToTheBound();
    void tickQueuedBeforeDisableIsDropped();
    void tickQueuedBeforeDisableIsDroppedAfterReenabling();
    void handlerSpinningEventsIsNotReentered();
    void intervalChangeRestartsTheWait();
    void destructionWithTicksQueuedRunsNoHandler();

private:
    std::unique_ptr<ThreadTimers> m_timers;
};

void tst_ThreadTimers::init() { m_timers = std::make_unique<ThreadTimers>(); }

void tst_ThreadTimers::cleanup() { m_timers.reset(); }

void tst_ThreadTimers::defaults()
{
    int ticks = 0;
    for (int channel = 0; channel < ThreadTimers::kChannelCount; ++channel) {
        QCOMPARE(m_timers->Interval(channel), 1000);
        QVERIFY(!m_timers->IsEnabled(channel));
        m_timers->SetHandler(channel, [&ticks] { ++ticks; });
        m_timers->SetInterval(channel, 1);
    }
    LetTicksGoBy(50);
    QCOMPARE(ticks, 0);  // disabled channels never tick
    QCOMPARE(m_timers->Interval(ThreadTimers::kChannelCount), 0);
    QVERIFY(!m_timers->IsEnabled(-1));
}

void tst_ThreadTimers::intervalClamp_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("expected");
    QTest::addRow("zero") << 0 << 1;
    QTest::addRow("negative") << -20 << 1;
    QTest::addRow("one") << 1 << 1;
    QTest::addRow("ordinary") << 20 << 20;
}

void tst_ThreadTimers::intervalClamp()
{
    QFETCH(int, set);
    QFETCH(int, expected);
    m_timers->SetInterval(4, set);
    QCOMPARE(m_timers->Interval(4), expected);
    // A clamped channel ticks (every millisecond), rather than spinning or stopping.
    int ticks = 0;
    m_timers->SetHandler(4, [&ticks] { ++ticks; });
    m_timers->SetEnabled(4, true);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, kGenerousMs);
}

void tst_ThreadTimers::channelsTickIndependentlyOnTheOwnerThread()
{
    int first = 0;
    int last = 0;
    bool onOwnerThread = true;
    m_timers->SetHandler(0, [&] {
        ++first;
        onOwnerThread = onOwnerThread && QThread::currentThread() == m_timers->thread();
    });
    m_timers->SetHandler(8, [&] {
        ++last;
        onOwnerThread = onOwnerThread && QThread::currentThread() == m_timers->thread();
    });
    m_timers->SetInterval(0, 5);
    m_timers->SetInterval(8, 7);
    m_timers->SetEnabled(0, true);
    m_timers->SetEnabled(8, true);
    QTRY_VERIFY_WITH_TIMEOUT(first >= 5 && last >= 5, kGenerousMs);
    QVERIFY(onOwnerThread);

    m_timers->SetEnabled(0, false);
    // Ticks of channel 0 still in flight are dropped.
    const int firstWhenDisabled = first;
    const int lastBefore = last;
    QTRY_VERIFY_WITH_TIMEOUT(last >= lastBefore + 5, kGenerousMs);
    QCOMPARE(first, firstWhenDisabled);
}

// A handler slower than its interval: ticks wait and then run one after another, none merged, but no more
// than the bound wait at once.
void tst_ThreadTimers::slowHandlerQueuesTicksUpToTheBound()
{
    int runs = 0;
    int depth = 0;
    int deepest = 0;
    int queuedDuringFirst = -1;
    m_timers->SetHandler(2, [&] {
        ++runs;
        deepest = std::max(deepest, ++depth);
        if (runs == 1) {
            // Stay busy until the worker has had to skip a tick because the backlog was full. (Ticks may
            // have been skipped before this handler took the first one off the queue; those do not count.)
            const int skippedBefore = m_timers->SkippedTicks(2);
            QVERIFY(WaitUntil([&] { return m_timers->SkippedTicks(2) > skippedBefore; }));
            queuedDuringFirst = m_timers->QueuedTicks(2);
            // No new ticks from now on, so exactly the queued ones are left to run.
            m_timers->SetInterval(2, kHourMs);
        }
        --depth;
    });
    m_timers->SetInterval(2, 1);
    m_timers->SetEnabled(2, true);
    QTRY_COMPARE_WITH_TIMEOUT(runs, 1 + ThreadTimers::kMaxQueuedTicks, kGenerousMs);
    QCOMPARE(queuedDuringFirst, ThreadTimers::kMaxQueuedTicks);
    LetTicksGoBy();
    QCOMPARE(runs, 1 + ThreadTimers::kMaxQueuedTicks);
    QCOMPARE(deepest, 1);
    QCOMPARE(m_timers->QueuedTicks(2), 0);
}

void tst_ThreadTimers::tickQueuedBeforeDisableIsDropped()
{
    int runs = 0;
    m_timers->SetHandler(1, [&] {
        ++runs;
        QVERIFY(WaitUntil([&] { return m_timers->QueuedTicks(1) == ThreadTimers::kMaxQueuedTicks; }));
        m_timers->SetEnabled(1, false);
    });
    m_timers->SetInterval(1, 1);
    m_timers->SetEnabled(1, true);
    QTRY_VERIFY_WITH_TIMEOUT(runs >= 1, kGenerousMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_timers->QueuedTicks(1), 0, kGenerousMs);
    LetTicksGoBy();
    QCOMPARE(runs, 1);

    // Enabling again lets the worker go on.
    m_timers->SetHandler(1, [&] { ++runs; });
    m_timers->SetEnabled(1, true);
    QTRY_VERIFY_WITH_TIMEOUT(runs >= 3, kGenerousMs);
}

// Disabling and at once enabling again must still drop the ticks that were waiting.
void tst_ThreadTimers::tickQueuedBeforeDisableIsDroppedAfterReenabling()
{
    int runs = 0;
    m_timers->SetHandler(1, [&] {
        ++runs;
        if (runs > 1) {
            return;
        }
        QVERIFY(WaitUntil([&] { return m_timers->QueuedTicks(1) == ThreadTimers::kMaxQueuedTicks; }));
        m_timers->SetEnabled(1, false);
        m_timers->SetInterval(1, kHourMs);  // from the next wait on
        const int skippedBefore = m_timers->SkippedTicks(1);
        m_timers->SetEnabled(1, true);
        // The rest of the 1 ms wait runs out while the old ticks still fill the backlog, so that tick is
        // skipped; the next one is an hour away.
        QVERIFY(WaitUntil([&] { return m_timers->SkippedTicks(1) > skippedBefore; }));
    });
    m_timers->SetInterval(1, 1);
    m_timers->SetEnabled(1, true);
    QTRY_VERIFY_WITH_TIMEOUT(runs >= 1, kGenerousMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_timers->QueuedTicks(1), 0, kGenerousMs);
    LetTicksGoBy();
    QCOMPARE(runs, 1);
    QVERIFY(m_timers->IsEnabled(1));
}

// A handler that runs an event loop of its own (as a modal dialog does) still runs to its end before the
// next tick of its channel.
void tst_ThreadTimers::handlerSpinningEventsIsNotReentered()
{
    int runs = 0;
    int depth = 0;
    int deepest = 0;
    m_timers->SetHandler(3, [&] {
        ++runs;
        deepest = std::max(deepest, ++depth);
        if (runs == 1) {
            // Two counted means the first is surely posted (the count goes up just before the post).
            QVERIFY(WaitUntil([&] { return m_timers->QueuedTicks(3) >= 2; }));
            // What a modal dialog does: an event loop of its own until something ends it.
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
        }
        --depth;
    });
    m_timers->SetInterval(3, 1);
    m_timers->SetEnabled(3, true);
    QTRY_VERIFY_WITH_TIMEOUT(runs >= 4, kGenerousMs);
    QCOMPARE(deepest, 1);
}

void tst_ThreadTimers::intervalChangeRestartsTheWait()
{
    int runs = 0;
    m_timers->SetHandler(5, [&] { ++runs; });
    m_timers->SetInterval(5, kHourMs);
    m_timers->SetEnabled(5, true);
    LetTicksGoBy();
    QCOMPARE(runs, 0);
    // Without the restart the first tick would come an hour after enabling.
    m_timers->SetInterval(5, 10);
    QTRY_VERIFY_WITH_TIMEOUT(runs >= 1, kGenerousMs);

    // A disabled channel keeps what was left of its wait; the new interval applies from the next wait.
    m_timers->SetInterval(6, kHourMs);
    m_timers->SetEnabled(6, true);
    m_timers->SetEnabled(6, false);
    m_timers->SetInterval(6, 10);
    int pausedRuns = 0;
    m_timers->SetHandler(6, [&] { ++pausedRuns; });
    m_timers->SetEnabled(6, true);
    LetTicksGoBy(100);  // ten times the new interval
    QCOMPARE(pausedRuns, 0);
}

void tst_ThreadTimers::destructionWithTicksQueuedRunsNoHandler()
{
    auto runs = std::make_shared<int>(0);
    ThreadTimers* timers = m_timers.get();
    m_timers->SetHandler(7, [runs, timers] {
        ++*runs;
        // Slower than the interval, so ticks pile up behind it.
        QVERIFY(WaitUntil([timers] { return timers->QueuedTicks(7) > 0; }));
    });
    m_timers->SetInterval(7, 1);
    m_timers->SetEnabled(7, true);
    QTRY_VERIFY_WITH_TIMEOUT(*runs >= 2 && m_timers->QueuedTicks(7) > 0, kGenerousMs);
    m_timers.reset();
    const int runsAtDestruction = *runs;
    LetTicksGoBy();
    QCOMPARE(*runs, runsAtDestruction);
}

QTEST_GUILESS_MAIN(tst_ThreadTimers)
#include "tst_thread_timers.moc"
