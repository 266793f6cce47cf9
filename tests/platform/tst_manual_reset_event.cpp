#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/manual_reset_event.h"

using namespace telsoren::platform;
using namespace std::chrono_literals;

class tst_ManualResetEvent : public QObject {
    Q_OBJECT

private slots:
    void startsReset();
    void staysSetUntilReset();
    void waiterOnAnotherThreadIsReleasedBySet();
    void waitTimesOutWhileReset();
    void stopRequestEndsTheWaitAtOnce();
};

void tst_ManualResetEvent::startsReset()
{
    ManualResetEvent event;
    QVERIFY(!event.IsSet());
    QVERIFY(!event.Wait(0ms));
}

void tst_ManualResetEvent::staysSetUntilReset()
{
    ManualResetEvent event;
    event.Set();
    QVERIFY(event.IsSet());
    // Every wait returns at once while the event is set; waiting does not consume it.
    QVERIFY(event.Wait(0ms));
    QVERIFY(event.Wait(0ms));
    event.Set();
    QVERIFY(event.IsSet());
    event.Reset();
    QVERIFY(!event.IsSet());
    QVERIFY(!event.Wait(1ms));
}

void tst_ManualResetEvent::waiterOnAnotherThreadIsReleasedBySet()
{
    ManualResetEvent event;
    std::atomic<int> released{0};
    std::atomic<int> waiting{0};
    auto waiter = [&] {
        ++waiting;
        if (event.Wait(30s)) {
            ++released;
        }
    };
    std::thread first(waiter);
    std::thread second(waiter);
    QTRY_COMPARE_WITH_TIMEOUT(waiting.load(), 2, 10000);
    QCOMPARE(released.load(), 0);
    event.Set();
    first.join();
    second.join();
    // Both were released by the one Set, long before their time-out.
    QCOMPARE(released.load(), 2);
}

void tst_ManualResetEvent::waitTimesOutWhileReset()
{
    ManualResetEvent event;
    bool result = true;
    std::thread waiter([&] { result = event.Wait(20ms); });
    waiter.join();
    QVERIFY(!result);
}

void tst_ManualResetEvent::stopRequestEndsTheWaitAtOnce()
{
    ManualResetEvent event;
    std::stop_source stop;
    std::atomic<bool> waiting{false};
    std::atomic<bool> done{false};
    bool result = true;
    std::thread waiter([&] {
        waiting = true;
        result = event.Wait(30s, stop.get_token());
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(waiting.load(), 10000);
    stop.request_stop();
    // Released by the stop, far before its 30 s; the event stays as it was.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    waiter.join();
    QVERIFY(!result);
    QVERIFY(!event.IsSet());
    // A set event still counts after a stop request.
    event.Set();
    QVERIFY(event.Wait(0ms, stop.get_token()));
}

QTEST_APPLESS_MAIN(tst_ManualResetEvent)
#include "tst_manual_reset_event.moc"
