#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <cerrno>
#include <cstring>

namespace telsoren::platform {

namespace {

#ifdef _WIN32
constexpr int kForReading = _O_RDONLY;
// Windows has no symbolic links that a plain open would follow unawares.
constexpr int kForWriting = _O_WRONLY | _O_CREAT;

// Paths are UTF-8; the narrow calls would read them in the ANSI code page.
std::wstring Wide(const std::string& path)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
    return wide;
}

// Binary, or CR LF and Ctrl-Z would change the bytes.
int OpenPath(const std::string& path, int flags)
{
    return ::_wopen(Wide(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// No FIFO or device stands in the Windows file system where a file is expected, so nothing blocks.
bool ClearNonBlocking(int) { return true; }
#else
constexpr int kForReading = O_RDONLY;
constexpr int kForWriting = O_WRONLY | O_CREAT | O_NOFOLLOW;

int OpenPath(const std::string& path, int flags) { return ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666); }

// Back to blocking reads and writes once the descriptor is known to be a regular file: the non-blocking
// open was only there so that a FIFO could not hold the caller.
bool ClearNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}
#endif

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
#ifdef _WIN32
    struct _stat64 info {};
    if (::_wstat64(Wide(path).c_str(), &info) != 0) {
        return PathKind::Missing;
    }
#else
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return PathKind::Missing;
    }
    if (S_ISLNK(info.st_mode)) {
        return PathKind::SymbolicLink;
    }
#endif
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
    const int fd = OpenPath(path, kForReading);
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
    const int fd = OpenPath(path, kForWriting);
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

void AdviseSequentialRead([[maybe_unused]] int fd)
{
#if defined(__linux__)
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

void DropCachedRange([[maybe_unused]] int fd, [[maybe_unused]] uint64_t offset, [[maybe_unused]] uint64_t length)
{
#if defined(__linux__)
    ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_DONTNEED);
#endif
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
