#include "views/waveform/chart_file_job.h"

#include <QFile>
#include <QSaveFile>

namespace telsoren::views {

namespace {

const QString kCancelled = QStringLiteral("已取消");

}  // namespace

bool ChartFileJob::Report(uint64_t done, uint64_t total)
{
    if (m_cancel.load()) {
        return false;
    }
    const int permille = total == 0 ? 1000 : static_cast<int>(std::min<uint64_t>(1000, done * 1000 / total));
    if (permille != m_shown && m_progress) {
        m_shown = permille;
        m_progress(permille);
    }
    return true;
}

std::unique_ptr<ChartFileJob> ChartFileJob::Save(QString path, ChartLooks looks,
                                                 std::array<ChartChannelInfo, kWaveChannels> channels,
                                                 std::array<const WaveSeries*, kWaveChannels> series,
                                                 Progress progress, Done done)
{
    std::unique_ptr<ChartFileJob> job(new ChartFileJob);
    job->m_progress = std::move(progress);
    ChartFileJob* self = job.get();
    job->m_thread = std::thread(
        [self, path = std::move(path), looks, channels = std::move(channels), series, done = std::move(done)] {
            auto result = std::make_shared<Result>();
            // Written beside the target and renamed over it, so a failed save never leaves half a chart.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly)) {
                result->error = file.errorString();
                done(result);
                return;
            }
            const uint64_t total = ChartFileSize(channels, series);
            uint64_t written = 0;
            bool ok = WriteChartFile(looks, channels, series, [&](const char* data, size_t size) {
                if (file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
                    return false;
                }
                written += size;
                return self->Report(written, total);
            });
            ok = ok && file.commit();
            if (!ok) {
                result->error = self->m_cancel.load() ? kCancelled : file.errorString();
                file.cancelWriting();
            }
            result->ok = ok;
            done(result);
        });
    return job;
}

std::unique_ptr<ChartFileJob> ChartFileJob::Read(QString path, Progress progress, Done done)
{
    std::unique_ptr<ChartFileJob> job(new ChartFileJob);
    job->m_progress = std::move(progress);
    ChartFileJob* self = job.get();
    job->m_thread = std::thread([self, path = std::move(path), done = std::move(done)] {
        auto result = std::make_shared<Result>();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            result->error = file.errorString();
            done(result);
            return;
        }
        const qint64 size = file.size();
        const uchar* data = size > 0 ? file.map(0, size) : nullptr;
        if (size > 0 && data == nullptr) {
            result->error = file.errorString();
            done(result);
            return;
        }
        auto chart = std::make_unique<ChartDocument>();
        const ChartReadError error =
            ParseChartFile(std::span<const uint8_t>(data, data != nullptr ? static_cast<size_t>(size) : 0), *chart,
                           [self](uint64_t at, uint64_t total) { return self->Report(at, total); });
        if (data != nullptr) {
            file.unmap(const_cast<uchar*>(data));
        }
        if (error == ChartReadError::None) {
            result->ok = true;
            result->read = std::move(chart);
        } else {
            result->error = QString::fromStdString(ChartReadErrorText(error));
        }
        done(result);
    });
    return job;
}

ChartFileJob::~ChartFileJob()
{
    m_cancel.store(true);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace telsoren::views
