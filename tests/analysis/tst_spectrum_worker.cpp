/*
 * Drives SpectrumWorker with a one-trace tone request and checks that it refuses work while busy.
 * The callback given to the worker stores the result, wakes the test, then blocks until release is
 * set. This keeps the worker busy while the test inspects the first result and tries a second
 * Submit. The mutex guards got and release, and a scope guard sets release on every exit path.
 */
#include <QtTest>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>

#include "analysis/psd_worker.h"

using telsoren::analysis::SpectrumRequest;
using telsoren::analysis::SpectrumResult;
using telsoren::analysis::SpectrumWorker;

namespace {

// Bin spacing for 256-sample segments at 250 Hz, about 0.977 Hz. A tone of bin·kBinHz therefore
// sits exactly on a bin.
constexpr double kBinHz = 250.0 / 256;

// The same 1024-sample trace on channel 4 feeds the spectrum and the spectrogram. The
// spectrogram's 64-sample segment gives 64/2 + 1 = 33 bins, as checked below.
std::unique_ptr<SpectrumRequest> ToneRequest(int bin)
{
    const double hz = bin * kBinHz;
    auto request = std::make_unique<SpectrumRequest>();
    SpectrumRequest::Trace trace;
    trace.channel = 4;
    trace.sampleRate = 250;
    for (int i = 0; i < 1024; ++i) {
        trace.samples.push_back(static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / 250)));
    }
    request->segmentLength = 256;
    request->spectrogram = trace;
    request->spectrogramSegment = 64;
    request->traces.push_back(std::move(trace));
    return request;
}

}  // namespace

class TstSpectrumWorker : public QObject {
    Q_OBJECT

private slots:
    void requestWhileBusyIsRefused();
};

// The result comes back on the worker's thread; while one is being computed (held here inside done), a
// second request is refused rather than queued, and once it is through the next one is taken.
void TstSpectrumWorker::requestWhileBusyIsRefused()
{
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::shared_ptr<SpectrumResult> got;
    std::atomic<int> results{0};
    std::atomic<bool> onOtherThread{false};
    const auto caller = std::this_thread::get_id();
    // Runs on the worker's thread. wait() gives up the mutex while blocked, so the test thread can
    // still lock it to read got.
    SpectrumWorker worker([&](std::shared_ptr<SpectrumResult> result) {
        onOtherThread = std::this_thread::get_id() != caller;
        std::unique_lock lock(mutex);
        got = std::move(result);
        ++results;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    // A failed check must not leave the worker held, or its destructor would wait for ever.
    const auto letGo = qScopeGuard([&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
    });
    QVERIFY(worker.Submit(ToneRequest(48)));
    {
        std::unique_lock lock(mutex);
        // The 60 s limit makes a worker that never answers fail the test instead of hanging it.
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(60), [&] { return results == 1; }));
        QVERIFY(onOtherThread);
        QCOMPARE(got->curves.size(), size_t{1});
        QCOMPARE(got->curves[0].channel, 4);
        const auto& density = got->curves[0].spectrum.density;
        const auto peak = std::max_element(density.begin(), density.end()) - density.begin();
        // The tone lies exactly on bin 48, so the density peaks at index 48.
        QCOMPARE(peak, 48);
        QVERIFY(got->spectrogram.has_value());
        QCOMPARE(got->spectrogram->bins, size_t{33});
    }
    // The callback is still blocked, so the worker reports busy and the second Submit must return
    // false.
    QVERIFY(worker.Busy());
    QVERIFY(!worker.Submit(ToneRequest(20)));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Polls with the event loop for up to 60000 ms until the callback has returned and Busy()
    // drops.
    QTRY_VERIFY_WITH_TIMEOUT(!worker.Busy(), 60000);
    QVERIFY(worker.Submit(ToneRequest(20)));
    std::unique_lock lock(mutex);
    QVERIFY(changed.wait_for(lock, std::chrono::seconds(60), [&] { return results == 2; }));
}

QTEST_APPLESS_MAIN(TstSpectrumWorker)
#include "tst_spectrum_worker.moc"
