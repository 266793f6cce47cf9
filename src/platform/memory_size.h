#pragma once

#include <cstdint>

namespace telsoren::platform {

// The memory this process may use: the machine's physical memory, or less where the process is limited
// (an address-space limit on POSIX). 2 GiB when the system does not say.
uint64_t UsableMemoryBytes();

}  // namespace telsoren::platform
