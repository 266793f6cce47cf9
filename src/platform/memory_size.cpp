/*
 * Asks the system for the machine's physical memory and lowers it to the process's own bound. It
 * falls back to 2 GiB when the query fails.
 */
#include "platform/memory_size.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace telsoren::platform {

uint64_t UsableMemoryBytes()
{
    constexpr uint64_t kUnknown = uint64_t{1} << 31;
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status) == 0) {
        return kUnknown;
    }
    // The smaller of physical memory and the user-mode virtual address space, so a process with a
    // small address space reports that instead.
    return std::min<uint64_t>(status.ullTotalPhys, status.ullTotalVirtual);
#else
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t memory = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : kUnknown;
    rlimit limit{};
    // RLIM_INFINITY means no address-space limit, so physical memory stands.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        memory = std::min<uint64_t>(memory, limit.rlim_cur);
    }
    return memory;
#endif
}

}  // namespace telsoren::platform
