#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/psd_spectrogram.h"
#include "analysis/welch_psd.h"

namespace telsoren::analysis {

// What one refresh of the spectrum window asks for: copies of the channels' newest samples.
struct SpectrumRequest {
    struct Trace {
        int channel = 0;
        double sampleRate = 0;
        std::vector<float> samples;
    };
    std::vector<Trace> traces;
    std::size_t segmentLength = 1024;
    std::optional<Trace> spectrogram;
    std::size_t spectrogramSegment = 256;
    std::size_t spectrogramColumns = 400;
};

struct SpectrumResult {
    struct Curve {
        int channel = 0;
        PowerSpectrum spectrum;
    };
    std::vector<Curve> curves;
    std::optional<Spectrogram> spectrogram;
};

// Computes spectra on a thread of its own, one request at a time: a request that comes while one is being
// computed is refused, so a slow machine shows fewer refreshes instead of a growing queue. `done` runs on
// the worker thread; its owner posts the result on. Destroying the worker waits for the request in hand
// (a few milliseconds) and then ends the thread.
class SpectrumWorker {
public:
    using Done = std::function<void(std::shared_ptr<SpectrumResult>)>;

    explicit SpectrumWorker(Done done);
    ~SpectrumWorker();
    SpectrumWorker(const SpectrumWorker&) = delete;
    SpectrumWorker& operator=(const SpectrumWorker&) = delete;

    // False, taking nothing, while the previous request is still being computed.
    bool Submit(std::unique_ptr<SpectrumRequest> request);
    bool Busy() const;

    // The computation itself, for callers that bring their own thread.
    static void Compute(const SpectrumRequest& request, WelchPsd& psd, SpectrogramBuilder& spectrogram,
                        SpectrumResult& result);

private:
    void Run();

    Done m_done;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unique_ptr<SpectrumRequest> m_request;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace telsoren::analysis
