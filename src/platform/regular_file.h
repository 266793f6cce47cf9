#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Opening files where a FIFO, a device or a planted symbolic link may stand in for the file that was
// expected: a FIFO must not block the program, and a link must not redirect a write outside the folder.
namespace telsoren::platform {

// What stands at a path, the link itself rather than what it points to.
enum class PathKind {
    Missing,
    Regular,
    SymbolicLink,
    Other,  ///< a folder, FIFO, socket or device
};

PathKind KindOfPath(const std::string& path);

// Opens a regular file for reading and gives its descriptor, or -1 with a reason in `error` (UTF-8) and
// errno kept. A link to a regular file is followed: reading through it changes nothing. Never blocks.
int OpenRegularFileForReading(const std::string& path, std::string* error);

// Creates a regular file, or empties an existing one, for writing; -1 with a reason in `error` and errno
// kept. Refuses a symbolic link (the file it points to stays as it is) and anything but a regular file;
// a file is emptied only once it is known to be a regular one. Never blocks.
int OpenRegularFileForWriting(const std::string& path, std::string* error);

// For a large file read once from start to end: the system may read further ahead, and what was read can
// be dropped from the page cache behind the reader instead of pushing out what others use. Hints only;
// nothing where the system has no such advice.
void AdviseSequentialRead(int fd);
void DropCachedRange(int fd, uint64_t offset, uint64_t length);

// The reason for a path's kind, for a log line: "... is not a regular file", "... is a symbolic link".
std::string NotRegularReason(const std::string& path, PathKind kind);

// Writes every byte, going on after short writes; 0, or the errno of the write that failed (a short write
// alone sets none, so a caller that only counts bytes cannot say why).
int WriteAll(int fd, const char* data, size_t size);

}  // namespace telsoren::platform
