// The receive pass over a realistic telemetry stream: all six kinds of ~32-byte frames at the design
// rate, 1 % noise bytes and an occasional bad sum, handed over in 20 ms chunks as the tick would.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "receive_stream.h"

namespace {

using namespace telsoren::link;

// At 1000 frames a second for 10 seconds the stream holds 10000 frames, and 50 ticks a second put
// 20 frames in each chunk, so one pass is 500 chunks.
constexpr int kFramesPerSecond = 1000;
constexpr int kSeconds = 10;
constexpr int kTicksPerSecond = 50;

const Stream& MakeStream()
{
    // Built once, on the first call, and shared by every benchmark. The fixed seed 1 gives the
    // same bytes on every run.
    static const Stream stream = [] {
        Stream s;
        std::mt19937 random(1);
        // Frame f takes codes[f % 6], so the six codes repeat in turn through the stream.
        const uint8_t codes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
        for (int f = 0; f < kFramesPerSecond * kSeconds; ++f) {
            // 27 payload bytes make every frame 32 bytes long; the decoders read their own layout from the front.
            const uint8_t code = codes[f % 6];
            const size_t start = s.bytes.size();
            s.bytes.insert(s.bytes.end(), {0xAA, 0xAA, code, 27});
            for (int k = 0; k < 27; ++k) {
                s.bytes.push_back(static_cast<uint8_t>(random()));
            }
            // The sum is the low byte of the total of every byte of the frame written so far, the
            // four leading bytes included.
            uint8_t sum = 0;
            for (size_t k = start; k < s.bytes.size(); ++k) {
                sum = static_cast<uint8_t>(sum + s.bytes[k]);
            }
            // About one frame in 200 gets its sum off by one. Only frames with a good sum count in
            // frames, so the per-frame counters divide by roughly 9950 rather than 10000 per pass.
            const bool badSum = random() % 200 == 0;
            s.bytes.push_back(badSum ? static_cast<uint8_t>(sum + 1) : sum);
            s.frames += badSum ? 0 : 1;
            // About one noise byte per hundred.
            if (random() % 100 < 32) {
                // A 32 in 100 chance per 32-byte frame gives 0.32 noise bytes per 32 bytes, which
                // is the one per hundred.
                s.bytes.push_back(static_cast<uint8_t>(random()));
            }
            // Every 20th frame closes a chunk. Since 10000 divides by 20, the last chunk ends at
            // the stream's end and no bytes lie outside a chunk.
            if ((f + 1) % (kFramesPerSecond / kTicksPerSecond) == 0) {
                s.chunkEnds.push_back(s.bytes.size());
            }
        }
        return s;
    }();
    return stream;
}

// Adds up every byte of the same stream, chunk by chunk: the cheapest thing one could do with it.
uint64_t BaselineSum(const Stream& s)
{
    uint64_t total = 0;
    size_t from = 0;
    // A chunk is about 20 × 32 = 640 bytes plus a few noise bytes, well inside these 4096. The
    // memcpy relies on every chunk fitting.
    std::vector<uint8_t> chunk(4096);
    for (size_t end : s.chunkEnds) {
        std::memcpy(chunk.data(), s.bytes.data() + from, end - from);
        for (size_t k = 0; k < end - from; ++k) {
            total += chunk[k];
        }
        from = end;
    }
    return total;
}

double BaselineSecondsPerStream(const Stream& s)
{
    const auto start = std::chrono::steady_clock::now();
    constexpr int kReps = 20;
    for (int r = 0; r < kReps; ++r) {
        benchmark::DoNotOptimize(BaselineSum(s));
    }
    // Gives the mean wall time of one pass over the stream, taken across 20 repetitions.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kReps;
}

void RunReceive(benchmark::State& bench, const ReceiveOptions& options)
{
    const Stream& stream = MakeStream();
    LinkState state;
    PidTable pids;
    // The PID table is the only sink given; every other sink is null.
    StandardDecoder decoder(state, StandardDecoderSinks{nullptr, nullptr, nullptr, nullptr, nullptr, &pids});
    UplinkAssembler assembler(state, decoder);
    StreamPort port(stream);

    auto onePass = [&] {
        port.Rewind();
        while (!port.Done()) {
            assembler.ReceivePoll(port, options);
            // The tick moves the texts into their boxes and empties them; the capacity stays.
            state.pending.Rx1Text.clear();
            state.pending.Rx2Text.clear();
        }
    };
    onePass();  // warm up: buffers reach their working size

    // Counting starts after the warm-up, so allocations made while buffers grow are left out and
    // allocs_per_frame shows only the steady state.
    const long allocationsBefore = g_allocations.load();
    // This clock spans the whole loop and feeds only baseline_ratio; the library times the
    // iterations on its own.
    const auto start = std::chrono::steady_clock::now();
    long passes = 0;
    for (auto _ : bench) {
        onePass();
        ++passes;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long allocations = g_allocations.load() - allocationsBefore;

    const double bytes = static_cast<double>(stream.bytes.size()) * static_cast<double>(passes);
    bench.SetBytesProcessed(static_cast<int64_t>(bytes));
    bench.counters["MBps"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    bench.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(stream.frames * passes), benchmark::Counter::kIsRate);
    // The divisor is the good-sum frames of all timed passes, so allocations per frame counts
    // frames whose sum was wrong as zero.
    bench.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(stream.frames * passes);
    // The baseline is timed after the loop, so it never runs inside the measured iterations.
    const double baselineMBps = static_cast<double>(stream.bytes.size()) / 1e6 / BaselineSecondsPerStream(stream);
    bench.counters["baseline_MBps"] = baselineMBps;
    // Tells how many times faster the plain byte sum is than the receive pass. For example, a 3000
    // MB/s baseline against a 300 MB/s pass gives 10.
    bench.counters["baseline_ratio"] = baselineMBps / (bytes / 1e6 / seconds);
}

void BM_ReceivePollFrames(benchmark::State& bench)
{
    ReceiveOptions options;
    options.basicReceive = false;
    options.advancedReceive = true;
    options.sumCheck = true;
    RunReceive(bench, options);
}

void BM_ReceivePollFramesAndHexText(benchmark::State& bench)
{
    ReceiveOptions options;
    // This row keeps the frame decoding of the row above and also turns basicReceive on with
    // terminalAsText off.
    options.basicReceive = true;
    options.terminalAsText = false;
    options.advancedReceive = true;
    options.sumCheck = true;
    RunReceive(bench, options);
}

void BM_BaselineByteSum(benchmark::State& bench)
{
    const Stream& stream = MakeStream();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(BaselineSum(stream));
    }
    const double bytes = static_cast<double>(stream.bytes.size()) * static_cast<double>(bench.iterations());
    bench.SetBytesProcessed(static_cast<int64_t>(bytes));
    bench.counters["MBps"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ReceivePollFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceivePollFramesAndHexText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineByteSum)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
