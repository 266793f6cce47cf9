#include "platform/save_file.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>
#include <cstring>

#include "platform/regular_file.h"

namespace telsoren::platform {

SaveFile::SaveFile(const QString& path) : m_path(path), m_file(path) {}

bool SaveFile::Fail(int error)
{
    m_error = QString::fromLocal8Bit(std::strerror(error));
    m_failed = true;
    m_file.cancelWriting();
    return false;
}

bool SaveFile::Open()
{
    // QSaveFile would write to the file a link points to; a folder or FIFO is nothing this program saved.
    const PathKind kind = KindOfPath(m_path.toStdString());
    if (kind == PathKind::SymbolicLink || kind == PathKind::Other) {
        m_error = QString::fromStdString(NotRegularReason(m_path.toStdString(), kind));
        m_failed = true;
        return false;
    }
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        m_failed = true;
        return false;
    }
    return true;
}

bool SaveFile::Write(const char* data, qint64 size)
{
    if (m_failed || !m_file.isOpen()) {
        return false;
    }
    // Written to the descriptor so that the errno of a short write is kept: QFile reports none for it.
    const int error = WriteAll(m_file.handle(), data, static_cast<size_t>(size));
    if (error != 0) {
        return Fail(error);
    }
    m_written += size;
    WriteBehind();
    return true;
}

void SaveFile::WriteBehind()
{
#ifdef __linux__
    // Only hints: a failed write-out shows again in Commit's fsync, which reports every error since open.
    const int fd = m_file.handle();
    const off_t step = static_cast<off_t>(kWriteBehindStep);
    while (m_written - m_started >= kWriteBehindStep) {
        ::sync_file_range(fd, static_cast<off_t>(m_started), step, SYNC_FILE_RANGE_WRITE);
        m_started += kWriteBehindStep;
    }
    while (m_started - m_flushed > kWriteBehindStep) {
        const off_t from = static_cast<off_t>(m_flushed);
        ::sync_file_range(fd, from, step,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(fd, from, step, POSIX_FADV_DONTNEED);
        m_flushed += kWriteBehindStep;
    }
#endif
}

bool SaveFile::Commit()
{
    if (m_failed || !m_file.isOpen()) {
        return false;
    }
    // A file system that reserves space late (network shares, some local ones) reports a full disk here.
#ifdef _WIN32
    const bool synced = ::_commit(m_file.handle()) == 0;
#else
    const bool synced = ::fsync(m_file.handle()) == 0 || errno == EINVAL;
#endif
    if (!synced) {
        return Fail(errno);
    }
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        m_failed = true;
        return false;
    }
    return true;
}

void SaveFile::Cancel()
{
    if (m_file.isOpen()) {
        m_file.cancelWriting();
    }
}

bool SaveWholeFile(const QString& path, QByteArrayView bytes, QString* error)
{
    SaveFile file(path);
    const bool ok = file.Open() && file.Write(bytes.data(), bytes.size()) && file.Commit();
    if (!ok && error != nullptr) {
        *error = file.ErrorString();
    }
    return ok;
}

}  // namespace telsoren::platform
