#pragma once

#include <ctime>

// CPU time the calling thread has used, in seconds: what a busy share divides by the wall-clock time.
inline double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
