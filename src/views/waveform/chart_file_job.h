#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "views/waveform/chart_file.h"
#include "views/waveform/wave_markers.h"

namespace telsoren::views {

// One chart file written or read on a thread of its own: an hour's recording is hundreds of MB, which
// must never hold up the window. The callbacks run on the worker thread, so the owner posts them on to its
// own. Destroying the job cancels it and waits for the thread; a cancelled save leaves the old file as
// it was, a cancelled read gives nothing.
class ChartFileJob {
public:
    struct Result {
        bool ok = false;
        QString error;                        ///< why it failed, for the message box
        std::unique_ptr<ChartDocument> read;  ///< the whole, checked chart of a read
        // From the chart's sidecar; empty when it has none. A sidecar that cannot be read leaves the
        // chart readable and says why here.
        WaveMarkers markers;
        ArrivalTimes arrivals;
        QString sidecarProblem;
    };
    using Progress = std::function<void(int permille)>;
    using Done = std::function<void(std::shared_ptr<Result>)>;

    // The series and the arrival times must stay unchanged until done has been called. The markers and
    // the arrival times go to the sidecar (SidecarPath) once the chart itself is saved.
    static std::unique_ptr<ChartFileJob> Save(QString path, ChartLooks looks,
                                              std::array<ChartChannelInfo, kWaveChannels> channels,
                                              std::array<const WaveSeries*, kWaveChannels> series, WaveMarkers markers,
                                              const ArrivalTimes* arrivals, Progress progress, Done done);
    static QString SidecarPath(const QString& chartPath) { return chartPath + QStringLiteral(".markers"); }
    // A sidecar larger than this is not ours.
    static constexpr qint64 kSidecarMaxBytes = qint64{512} << 20;
    static std::unique_ptr<ChartFileJob> Read(QString path, Progress progress, Done done);

    ChartFileJob(const ChartFileJob&) = delete;
    ChartFileJob& operator=(const ChartFileJob&) = delete;
    ~ChartFileJob();

private:
    ChartFileJob() = default;

    // Calls progress only when the shown thousandth changes; false once cancelled.
    bool Report(uint64_t done, uint64_t total);

    std::atomic<bool> m_cancel{false};
    Progress m_progress;
    int m_shown = -1;
    std::thread m_thread;
};

}  // namespace telsoren::views
