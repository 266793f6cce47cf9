#include "views/waveform/chart_file_job.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/regular_file.h"
#include "platform/save_file.h"

namespace telsoren::views {

namespace {

const QString kNotAFile = QStringLiteral("不是普通文件（可能是管道或设备），不能读取。");
const QString kCancelled = QStringLiteral("已取消");
constexpr uint64_t kDropBehind = uint64_t{8} << 20;

// Opens path for reading only when it is a regular file. The open itself never waits: a pipe or a device
// in the file's place would otherwise hold the worker, and with it the window's close, until a writer
// came.
bool OpenRegularFile(const QString& path, QFile& file, QString* why)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        *why = kNotAFile;
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = file.errorString();
        return false;
    }
    return true;
#else
    if (!QFileInfo(path).isFile()) {
        *why = kNotAFile;
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    return true;
#endif
}

// A chart saved before markers existed, or by another program, has no sidecar: that is no problem.
void ReadSidecar(const QString& path, ChartFileJob::Result& result)
{
    if (!QFileInfo::exists(path)) {
        return;
    }
    QFile file;
    QString why;
    if (!OpenRegularFile(path, file, &why)) {
        result.sidecarProblem = why;
        return;
    }
    if (file.size() > ChartFileJob::kSidecarMaxBytes) {
        result.sidecarProblem = QStringLiteral("文件太大");
        return;
    }
    const QByteArray text = file.readAll();
    if (!ParseWaveSidecar(std::string_view(text.constData(), static_cast<size_t>(text.size())), result.markers,
                          result.arrivals)) {
        result.sidecarProblem = QStringLiteral("不是标记文件");
    }
}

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
                                                 WaveMarkers markers, const ArrivalTimes* arrivals, Progress progress,
                                                 Done done)
{
    std::unique_ptr<ChartFileJob> job(new ChartFileJob);
    job->m_progress = std::move(progress);
    ChartFileJob* self = job.get();
    job->m_thread = std::thread([self, path = std::move(path), looks, channels = std::move(channels), series,
                                 markers = std::move(markers), arrivals, done = std::move(done)] {
        auto result = std::make_shared<Result>();
        // Written beside the target and renamed over it, so a failed save never leaves half a chart.
        platform::SaveFile file(path);
        if (!file.Open()) {
            result->error = file.ErrorString();
            done(result);
            return;
        }
        const uint64_t total = ChartFileSize(channels, series);
        uint64_t written = 0;
        bool ok = WriteChartFile(looks, channels, series, [&](const char* data, size_t size) {
            if (!file.Write(data, static_cast<qint64>(size))) {
                return false;
            }
            written += size;
            return self->Report(written, total);
        });
        ok = ok && file.Commit();
        if (!ok) {
            result->error = self->m_cancel.load() ? kCancelled : file.ErrorString();
            file.Cancel();
            done(result);
            return;
        }
        // Always written, so that an older sidecar never stays beside a new chart.
        const std::string text = WriteWaveSidecar(markers, *arrivals);
        platform::SaveFile sidecar(SidecarPath(path));
        if (!sidecar.Open() || !sidecar.Write(text.data(), static_cast<qint64>(text.size())) || !sidecar.Commit()) {
            result->error = QStringLiteral("标记文件 %1：%2").arg(SidecarPath(path), sidecar.ErrorString());
            sidecar.Cancel();
            done(result);
            return;
        }
        result->ok = true;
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
        QFile file;
        QString why;
        if (!OpenRegularFile(path, file, &why)) {
            result->error = why;
            done(result);
            return;
        }
        // Read, never mapped: a mapped file that shrinks under the reader (removable media, a share, another
        // program) kills the process, where a read just comes up short. The chart holds what was read, so
        // the file's pages leave the cache behind the reader.
        auto chart = std::make_unique<ChartDocument>();
        platform::AdviseSequentialRead(file.handle());
        uint64_t taken = 0;
        uint64_t dropped = 0;
        const ChartReadError error = ReadChartFile(
            static_cast<uint64_t>(std::max<qint64>(0, file.size())),
            [&file, &taken, &dropped](uint8_t* dest, size_t size) {
                const qint64 got = file.read(reinterpret_cast<char*>(dest), static_cast<qint64>(size));
                if (got <= 0) {
                    return size_t{0};
                }
                taken += static_cast<uint64_t>(got);
                // On whole steps, so that no large page of the cache straddles the end of a dropped range.
                const uint64_t end = taken / kDropBehind * kDropBehind;
                if (end > dropped) {
                    platform::DropCachedRange(file.handle(), dropped, end - dropped);
                    dropped = end;
                }
                return static_cast<size_t>(got);
            },
            *chart, [self](uint64_t at, uint64_t total) { return self->Report(at, total); });
        if (error == ChartReadError::None) {
            result->ok = true;
            result->read = std::move(chart);
            ReadSidecar(SidecarPath(path), *result);
        } else if (error == ChartReadError::Truncated && file.error() != QFileDevice::NoError) {
            result->error = file.errorString();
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
