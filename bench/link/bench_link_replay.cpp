// Replaying a recorded hour through the whole receive pass, and what recording costs the receive pass.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "fcsim/fc_simulator.h"
#include "link/link_record.h"
#include "link/link_replay_source.h"
#include "link/uplink_assembler.h"
#include "views/waveform/wave_series.h"

using namespace telsoren;
using namespace telsoren::link;

namespace {

// The waveform recorder's store without its window: every point lands in its series.
class SeriesSink : public WaveSink, public UserFrameDecoder, public LogSink, public TextSender {
public:
    void AppendWavePoint(int channel, int32_t x, float y) override { series[size_t(channel - 1)].Append(x, y); }
    void DecodeUserFrame(uint8_t, std::span<const uint8_t> frame, const ReceiveOptions&) override
    {
        userBytes += frame.size();
    }
    void AppendLogLine(std::string_view) override {}
    bool SendText(std::string_view, bool) override { return true; }
    std::array<views::WaveSeries, kWaveChannels> series;
    uint64_t userBytes = 0;
};

// An hour (or `seconds`) of the simulator at `factor` times the design rate, as a record in memory.
std::shared_ptr<LinkRecord> SimulatedRecord(int seconds, double factor)
{
    fcsim::SimConfig config;
    config.rates.factor = factor;
    config.faults.noise = 0.01;
    config.faults.badSum = 0.005;
    fcsim::FcSimulator sim(config);
    sim.Start(0);
    std::vector<uint8_t> entries;
    std::vector<uint8_t> chunk;
    std::vector<uint8_t> file = LinkRecordHeader();
    for (int64_t now = 20000; now <= int64_t(seconds) * 1'000'000; now += 20000) {
        chunk.clear();
        sim.Advance(now, chunk);
        AppendLinkEntry(entries, uint64_t(now), LinkDirection::Received, chunk);
        if (entries.size() >= LinkRecorder::kBlockBytes) {
            AppendLinkBlock(file, entries);
            entries.clear();
        }
    }
    AppendLinkBlock(file, entries);
    auto record = std::make_shared<LinkRecord>();
    ParseLinkRecord(file, *record, nullptr);
    return record;
}

const std::shared_ptr<LinkRecord>& HourRecord()
{
    static const auto record = SimulatedRecord(3600, 1);
    return record;
}

// The whole receive pass with the waveform store attached, at "fastest".
void BM_ReplayHourFastest(benchmark::State& state)
{
    const auto& record = HourRecord();
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto link = std::make_unique<LinkState>();
        auto sink = std::make_unique<SeriesSink>();
        StandardDecoder decoder(*link,
                                StandardDecoderSinks{sink.get(), sink.get(), nullptr, nullptr, nullptr, nullptr});
        UplinkAssembler assembler(*link, decoder);
        assembler.SetWaveSink(sink.get());
        assembler.SetUserFrameDecoder(sink.get());
        ReceiveOptions options;
        options.basicReceive = false;
        options.flyWaveShow = true;
        LinkReplaySource source(record);
        source.SetSpeed(ReplaySpeed::Fastest);
        state.ResumeTiming();
        while (!source.Finished()) {
            assembler.ReceivePoll(source, options);
        }
        bytes += source.BytesPlayed();
        benchmark::DoNotOptimize(link->WaveSampleIndex);
    }
    state.counters["MB_per_s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
    state.counters["record_MB"] = double(record->ReceivedBytes()) / 1e6;
}
BENCHMARK(BM_ReplayHourFastest)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Reading the hour's file back from disk (block checks included).
void BM_ReadHourFile(benchmark::State& state)
{
    const auto& record = HourRecord();
    const std::string path = (std::filesystem::temp_directory_path() / "bench_link_replay.tlr").string();
    {
        LinkRecorder recorder;
        recorder.Start(path, nullptr);
        for (const LinkRecordChunk& c : record->chunks) {
            recorder.Append(c.direction, {record->bytes.data() + c.offset, c.size});
        }
        recorder.Stop();
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        LinkRecord read;
        ReadLinkRecordFile(path, read, nullptr);
        bytes += read.bytes.size();
    }
    std::filesystem::remove(path);
    state.counters["MB_per_s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadHourFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What recording adds to one 20 ms receive pass at ten times the design rate: the Append call on the
// user-interface thread (the writer thread does the rest).
void BM_RecordAppendTenTimes(benchmark::State& state)
{
    const auto record = SimulatedRecord(10, 10);
    const std::string path = (std::filesystem::temp_directory_path() / "bench_link_append.tlr").string();
    LinkRecorder recorder;
    recorder.Start(path, nullptr);
    size_t k = 0;
    for (auto _ : state) {
        const LinkRecordChunk& c = record->chunks[k];
        recorder.Append(LinkDirection::Received, {record->bytes.data() + c.offset, c.size});
        k = (k + 1) % record->chunks.size();
    }
    recorder.Stop();
    std::filesystem::remove(path);
    // One call per 20 ms pass: the share of a core the user-interface thread spends on recording.
    state.counters["ui_core_share_pct"] = benchmark::Counter(double(state.iterations()) / 5000.0,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_pass"] = double(record->ReceivedBytes()) / double(record->chunks.size());
}
BENCHMARK(BM_RecordAppendTenTimes);

}  // namespace

BENCHMARK_MAIN();
