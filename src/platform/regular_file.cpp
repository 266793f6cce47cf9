#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace telsoren::platform {

namespace {

// Back to blocking reads and writes once the descriptor is known to be a regular file: the non-blocking
// open was only there so that a FIFO could not hold the caller.
bool ClearNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

void Fail(int fd, std::string* error, std::string why)
{
    const int saved = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (error != nullptr) {
        *error = std::move(why);
    }
    errno = saved;
}

}  // namespace

PathKind KindOfPath(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return PathKind::Missing;
    }
    if (S_ISLNK(info.st_mode)) {
        return PathKind::SymbolicLink;
    }
    return S_ISREG(info.st_mode) ? PathKind::Regular : PathKind::Other;
}

std::string NotRegularReason(const std::string& path, PathKind kind)
{
    if (kind == PathKind::SymbolicLink) {
        return path + "是符号链接，不通过它写入，链接指向的文件保持原样";
    }
    return path + "不是普通文件（文件夹、管道或设备），不读也不写它";
}

int OpenRegularFileForReading(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fail(fd, error, "无法打开" + path + ": " + std::strerror(errno));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        errno = EINVAL;
        Fail(fd, error, NotRegularReason(path, PathKind::Other));
        return -1;
    }
    if (!ClearNonBlocking(fd)) {
        Fail(fd, error, "无法打开" + path + ": " + std::strerror(errno));
        return -1;
    }
    return fd;
}

int OpenRegularFileForWriting(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A FIFO without a reader fails here (ENXIO) rather than blocking; say what stands there.
        const int saved = errno;
        const PathKind kind = KindOfPath(path);
        errno = saved;
        Fail(fd, error,
             kind == PathKind::SymbolicLink || kind == PathKind::Other
                 ? NotRegularReason(path, kind)
                 : "无法创建" + path + ": " + std::strerror(saved));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        errno = EINVAL;
        Fail(fd, error, NotRegularReason(path, PathKind::Other));
        return -1;
    }
    if (::ftruncate(fd, 0) != 0 || !ClearNonBlocking(fd)) {
        Fail(fd, error, "无法写入" + path + ": " + std::strerror(errno));
        return -1;
    }
    return fd;
}

int WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

}  // namespace telsoren::platform
