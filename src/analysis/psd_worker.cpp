/*
 * Runs spectrum requests on one worker thread that lives as long as the object. Submit hands over
 * at most one request at a time: it is refused from acceptance until Run has computed it and
 * returned from the done callback. The callback is called on the worker thread, outside the lock.
 * Destruction stops the thread after any computation in progress, and a request not yet taken is
 * dropped.
 */
#include "analysis/psd_worker.h"

namespace telsoren::analysis {

// The thread starts here and stays in Run until the destructor sets m_stop.
SpectrumWorker::SpectrumWorker(Done done) : m_done(std::move(done)), m_thread([this] { Run(); }) {}

SpectrumWorker::~SpectrumWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    // Join waits for any computation and callback in progress, because m_stop is only checked in
    // the wait.
    m_thread.join();
}

bool SpectrumWorker::Submit(std::unique_ptr<SpectrumRequest> request)
{
    {
        std::lock_guard lock(m_mutex);
        // Refused while a request is waiting or being computed. The caller keeps no ownership, and
        // a refused request is freed on return.
        if (m_busy) {
            return false;
        }
        m_busy = true;
        m_request = std::move(request);
    }
    m_wake.notify_one();
    return true;
}

bool SpectrumWorker::Busy() const
{
    std::lock_guard lock(m_mutex);
    return m_busy;
}

void SpectrumWorker::Compute(const SpectrumRequest& request, WelchPsd& psd, SpectrogramBuilder& spectrogram,
                             SpectrumResult& result)
{
    result.curves.clear();
    // One curve per trace, in request order. The spectrogram is set only when the builder accepts
    // its input, and is otherwise left empty.
    for (const SpectrumRequest::Trace& trace : request.traces) {
        SpectrumResult::Curve& curve = result.curves.emplace_back();
        curve.channel = trace.channel;
        psd.Compute(trace.samples, trace.sampleRate, request.segmentLength, curve.spectrum);
    }
    result.spectrogram.reset();
    if (request.spectrogram) {
        Spectrogram map;
        if (spectrogram.Compute(request.spectrogram->samples, request.spectrogram->sampleRate,
                                request.spectrogramSegment, request.spectrogramColumns, map)) {
            result.spectrogram = std::move(map);
        }
    }
}

void SpectrumWorker::Run()
{
    // Both builders live on the worker thread and are reused across requests.
    WelchPsd psd;
    SpectrogramBuilder spectrogram;
    for (;;) {
        std::unique_ptr<SpectrumRequest> request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_request != nullptr; });
            if (m_stop) {
                return;
            }
            request = std::move(m_request);
        }
        auto result = std::make_shared<SpectrumResult>();
        Compute(*request, psd, spectrogram, *result);
        if (m_done) {
            m_done(std::move(result));
        }
        // Busy is cleared only after the callback returns, so a Submit made from inside the
        // callback is refused.
        std::lock_guard lock(m_mutex);
        m_busy = false;
    }
}

}  // namespace telsoren::analysis
