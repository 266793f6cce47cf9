// Preloaded into the ground station (LD_PRELOAD) by bench_whole_program: notes the moment the horizon is
// painted at a watched roll. The horizon turns its painter by minus the roll, so each QPainter::rotate by
// one of the watched angles (TELSOREN_PROBE_ANGLES, default the simulator's roll steps) that differs from
// the last one seen is written to TELSOREN_PROBE_LOG as steady-clock microseconds and the angle. Works on
// any build of the program, since it changes nothing in it.
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Rotate = void (*)(void*, double);

struct Probe {
    Rotate real = nullptr;
    FILE* log = nullptr;
    std::vector<double> watched;
    double last = NAN;

    Probe()
    {
        real = reinterpret_cast<Rotate>(dlsym(RTLD_NEXT, "_ZN8QPainter6rotateEd"));
        const char* path = std::getenv("TELSOREN_PROBE_LOG");
        log = path != nullptr ? std::fopen(path, "a") : nullptr;
        const char* angles = std::getenv("TELSOREN_PROBE_ANGLES");
        char* rest = nullptr;
        for (const char* at = angles != nullptr ? angles : "-7.5,12.5"; *at != '\0'; at = rest) {
            watched.push_back(std::strtod(at, &rest));
            if (rest == at) {
                break;
            }
            if (*rest == ',') {
                ++rest;
            }
        }
    }
};

Probe& TheProbe()
{
    static Probe probe;
    return probe;
}

}  // namespace

// QPainter::rotate(qreal), by its linker name.
extern "C" void _ZN8QPainter6rotateEd(void* painter, double angle)
{
    Probe& probe = TheProbe();
    if (probe.log != nullptr && angle != probe.last) {
        for (double watched : probe.watched) {
            if (std::abs(angle - watched) < 1e-9) {
                probe.last = angle;
                const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
                std::fprintf(probe.log, "%lld %.2f\n", static_cast<long long>(now), angle);
                std::fflush(probe.log);
                break;
            }
        }
    }
    if (probe.real != nullptr) {
        probe.real(painter, angle);
    }
}
