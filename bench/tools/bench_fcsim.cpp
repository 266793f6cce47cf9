/*
 * Benchmarks the flight-controller simulator two ways, with the rate factor taken from the
 * argument (1 or 10). The engine test calls FcSimulator::Advance directly with a made-up clock and
 * counts the wire bytes it produces. The pty test runs a SimRunner on its own thread for two
 * seconds, drains the device from a second thread, and samples the runner thread's CPU clock from
 * the main thread. It then reads frame and port statistics from the runner after both threads have
 * joined.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "fcsim/fc_simulator.h"
#include "fcsim/sim_runner.h"

using namespace telsoren::fcsim;

namespace {

// Reads the CPU clock of another thread and returns 0 when either the clock id or its reading
// cannot be had.
double ThreadCpuSeconds(pthread_t thread)
{
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0) {
        return 0;
    }
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

// The engine alone: one simulated second in 1 ms ticks, at the design rate and ten times it.
static void BM_EngineSimulatedSecond(benchmark::State& state)
{
    SimConfig config;
    // range(0) is 1 or 10, as registered below.
    config.rates.factor = double(state.range(0));
    FcSimulator sim(config);
    // The simulated clock starts at 0, matching now, so each Advance below covers exactly 1000
    // units.
    sim.Start(0);
    std::vector<uint8_t> out;
    // Reserving 64 KiB and clearing, rather than reallocating, keeps allocation out of the timed
    // loop.
    out.reserve(1 << 16);
    int64_t now = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        // 1000 ticks of 1000 make one simulated second, so each benchmark iteration is one
        // simulated second.
        for (int tick = 0; tick < 1000; ++tick) {
            now += 1000;
            out.clear();
            sim.Advance(now, out);
            // Accumulates over every iteration; for example, 5 iterations totalling 500 000 bytes
            // report 100 000 per simulated second below.
            bytes += out.size();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["wire_bytes_per_sim_second"] = double(bytes) / double(state.iterations());
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_EngineSimulatedSecond)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The whole simulator on a pty for two seconds with a reader draining the far end: the bytes that
// arrive per second, and the share of one core the simulator's thread used to send them.
static void BM_RunnerOverPty(benchmark::State& state)
{
    double cpuShare = 0;
    double bytesPerSecond = 0;
    double framesPerSecond = 0;
    double blockedWrites = 0;
    for (auto _ : state) {
        SimConfig config;
        config.rates.factor = double(state.range(0));
        RunOptions options;
        options.durationSeconds = 2.0;
        SimRunner runner(config, options);
        std::string error;
        if (!runner.Open("", &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Non-blocking, so the reader's inner loops end when read has nothing left instead of
        // waiting.
        const int fd = open(runner.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        std::atomic<bool> done{false};
        uint64_t received = 0;
        // A reader like the ground station's: wakes every 20 ms and takes everything.
        std::thread reader([&] {
            uint8_t buf[65536];
            while (!done) {
                usleep(20000);
                for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
                    received += uint64_t(n);
                }
            }
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
                received += uint64_t(n);
            }
        });
        RunControl control;
        // The no-op callback discards any text Run reports.
        std::thread sim([&] { runner.Run(control, [](const std::string&) {}); });
        const pthread_t handle = sim.native_handle();
        // Sampled while the thread still runs, since its handle must not be used after join;
        // stopping at 1.9 s keeps the last sample inside the 2 s run.
        const double cpuStart = ThreadCpuSeconds(handle);
        const auto wallStart = std::chrono::steady_clock::now();
        double cpuEnd = cpuStart;
        while (std::chrono::steady_clock::now() - wallStart < std::chrono::milliseconds(1900)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            cpuEnd = ThreadCpuSeconds(handle);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        sim.join();
        done = true;
        reader.join();
        close(fd);
        uint64_t frames = 0;
        for (uint64_t n : runner.Simulator().Stats().framesSent) {
            frames += n;
        }
        // For example, 0.19 s of CPU over 1.9 s of wall time gives 0.1, reported as 10 percent.
        cpuShare = (cpuEnd - cpuStart) / wall;
        // Divided by the configured 2 s, not by the measured wall time.
        bytesPerSecond = double(received) / 2.0;
        framesPerSecond = double(frames) / 2.0;
        blockedWrites = double(runner.Port().Stats().blockedWrites);
    }
    state.counters["sim_cpu_percent"] = cpuShare * 100;
    state.counters["received_bytes_per_s"] = bytesPerSecond;
    state.counters["frames_per_s"] = framesPerSecond;
    state.counters["blocked_writes"] = blockedWrites;
}
// One iteration, because each one takes two seconds of real time, and real time, because the main
// thread mostly sleeps.
BENCHMARK(BM_RunnerOverPty)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
