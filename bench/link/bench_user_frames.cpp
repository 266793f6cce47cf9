// The receive pass over a stream of user frames: ten layouts of mixed item types feeding all twenty
// slots, 1000 frames a second of up to 56 bytes, handed over in 20 ms chunks as the tick would, with the
// hex dump of each frame on and off. Counters: MB/s, frames/s and heap allocations per frame once warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "link/user_decoder.h"
#include "receive_stream.h"

namespace {

using namespace telsoren::link;

constexpr int kFramesPerSecond = 1000;
constexpr int kSeconds = 10;
constexpr int kTicksPerSecond = 50;

// Frame f: items of every type in turn, as many as fit its payload (51 bytes for the longest).
struct Setup {
    UserFrameConfig frames;
    UserDataSource slots;
    std::array<int, kUserFrameCount> payloadLength{};
};

const Setup& MakeSetup()
{
    static const Setup setup = [] {
        Setup s;
        for (int f = 0; f < kUserFrameCount; ++f) {
            UserFrameDefinition& def = s.frames[static_cast<size_t>(f)];
            def.enable = true;
            const int budget = 51 - 3 * f;  // 51 .. 24 payload bytes
            int used = 0;
            for (int p = 0; p < kUserItemCount; ++p) {
                const int type = (p + f) % kItemTypeCount;
                if (used + ItemSize(type) > budget) {
                    def.itemTypes[static_cast<size_t>(p)] = -1;
                    continue;
                }
                def.itemTypes[static_cast<size_t>(p)] = type;
                used += ItemSize(type);
            }
            s.payloadLength[static_cast<size_t>(f)] = used;
        }
        // Two slots per frame, on its first and third item.
        for (int k = 0; k < kUserValues; ++k) {
            s.slots[static_cast<size_t>(k)] = {k / 2, (k % 2) * 2};
        }
        return s;
    }();
    return setup;
}

const Stream& MakeStream()
{
    static const Stream stream = [] {
        const Setup& setup = MakeSetup();
        Stream s;
        std::mt19937 random(1);
        for (int n = 0; n < kFramesPerSecond * kSeconds; ++n) {
            const int f = n % kUserFrameCount;
            const int length = setup.payloadLength[static_cast<size_t>(f)];
            const size_t start = s.bytes.size();
            s.bytes.insert(s.bytes.end(),
                           {0xAA, 0xAA, static_cast<uint8_t>(kFirstUserCode + f), static_cast<uint8_t>(length)});
            for (int k = 0; k < length; ++k) {
                s.bytes.push_back(static_cast<uint8_t>(random()));
            }
            uint8_t sum = 0;
            for (size_t k = start; k < s.bytes.size(); ++k) {
                sum = static_cast<uint8_t>(sum + s.bytes[k]);
            }
            s.bytes.push_back(sum);
            ++s.frames;
            if ((n + 1) % (kFramesPerSecond / kTicksPerSecond) == 0) {
                s.chunkEnds.push_back(s.bytes.size());
            }
        }
        return s;
    }();
    return stream;
}

class NullWave : public WaveSink {
public:
    void AppendWavePoint(int, int32_t x, float y) override { sum += x + static_cast<double>(y); }
    double sum = 0;
};

void RunUserFrames(benchmark::State& bench, bool hexDisplay)
{
    const Setup& setup = MakeSetup();
    const Stream& stream = MakeStream();
    LinkState state;
    state.WaveSampleIndex = 1;
    StandardDecoder standard(state, StandardDecoderSinks{});
    UplinkAssembler assembler(state, standard);
    UserDecoder user(state);
    user.SetTables(setup.frames, setup.slots);
    NullWave wave;
    assembler.SetUserFrameDecoder(&user);
    assembler.SetWaveSink(&wave);
    StreamPort port(stream);
    ReceiveOptions options;
    options.basicReceive = false;
    options.rxShow = hexDisplay;
    options.waveShow = true;

    auto onePass = [&] {
        port.Rewind();
        while (!port.Done()) {
            assembler.ReceivePoll(port, options);
            // The tick moves the texts into their boxes and empties them; the capacity stays.
            state.pending.Rx2Text.clear();
            state.pending.DataShowText.clear();
        }
    };
    onePass();  // warm up: buffers reach their working size

    const long allocationsBefore = g_allocations.load();
    long passes = 0;
    for (auto _ : bench) {
        onePass();
        ++passes;
    }
    const long allocations = g_allocations.load() - allocationsBefore;
    benchmark::DoNotOptimize(wave.sum);

    const double bytes = static_cast<double>(stream.bytes.size()) * static_cast<double>(passes);
    const double frames = static_cast<double>(stream.frames) * static_cast<double>(passes);
    bench.SetBytesProcessed(static_cast<int64_t>(bytes));
    bench.counters["MBps"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    bench.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    bench.counters["allocs_per_frame"] = static_cast<double>(allocations) / frames;
    bench.counters["mean_frame_bytes"] = static_cast<double>(stream.bytes.size()) / static_cast<double>(stream.frames);
}

void BM_UserFramesDisplayOff(benchmark::State& bench) { RunUserFrames(bench, false); }
void BM_UserFramesDisplayOn(benchmark::State& bench) { RunUserFrames(bench, true); }

}  // namespace

BENCHMARK(BM_UserFramesDisplayOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserFramesDisplayOn)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
