// Publishing the link to a real mosquitto (started here on 127.0.0.1, a free port) and watching it back.
//   BM_Publish/relay:0|1   the simulator's stream at ten times the design rate through the receive pass for
//                          10 s of wall time, without (0) and with (1) publishing. Counters:
//                          ui_cpu_pct   the pass's own thread (decoding, and the tap and JSON when on), % of a core
//                          total_cpu_pct  the whole process but the simulator's engine (the network thread
//                                       included), % of a core; "extra" is the difference between the two rows
//                          sent, dropped  messages handed to the broker and messages lost
//   BM_RemoteLatency       status frames arriving at a port at 250 a second, read by one receive pass every
//                          20 ms, published, carried by the broker, read by a remote pass every 20 ms (10 ms
//                          apart) and decoded: p50_ms, p99_ms, max_ms from a frame's arrival to its value.
//
//   build/bench/net/bench_relay
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "../thread_cpu.h"
#include "fcsim/fc_simulator.h"
#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "net/telemetry_relay.h"

namespace {

using namespace telsoren;
using Clock = std::chrono::steady_clock;

// Returns the CPU time of all the process's threads together, in seconds, read from
// CLOCK_PROCESS_CPUTIME_ID.
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class Broker {
public:
    Broker()
    {
        // Listening on port 0 lets the system pick a free port. The probe closes at once so the
        // broker started below can bind that same port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        const std::string config = m_dir.filePath(QStringLiteral("m.conf")).toStdString();
        std::ofstream(config) << "listener " << m_port << " 127.0.0.1\nallow_anonymous true\nlog_type error\n";
        m_pid = fork();
        // In the child, execl replaces the process with the broker. If execl returns, the broker
        // could not start, and _exit(127) ends the child without running the parent's destructors
        // or flushing its streams.
        if (m_pid == 0) {
            execl("/usr/sbin/mosquitto", "mosquitto", "-c", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // There is no readiness check: the broker gets half a second to open its port before any
        // client connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Broker()
    {
        // SIGKILL then waitpid ends the broker with the benchmark and reaps it. m_dir is destroyed
        // only after this body, once the broker no longer reads its config.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    int Port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A port holding what arrived since the last pass.
class BufferPort : public link::ByteSource {
public:
    void Put(std::span<const uint8_t> bytes)
    {
        // Put is called from the flight-controller thread in BM_RemoteLatency while a pass reads
        // on another thread, and the mutex guards the deque between them.
        std::lock_guard lock(m_mutex);
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    bool IsOpen() const override { return true; }
    int BytesWaiting() override
    {
        std::lock_guard lock(m_mutex);
        return int(m_bytes.size());
    }
    int Read(uint8_t* dest, int count) override
    {
        std::lock_guard lock(m_mutex);
        // Read hands out at most what is queued, so a count larger than the queue returns fewer
        // bytes. Those bytes are taken from the front.
        const int n = std::min<int>(count, int(m_bytes.size()));
        std::copy_n(m_bytes.begin(), n, dest);
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + n);
        return n;
    }

private:
    std::mutex m_mutex;
    std::deque<uint8_t> m_bytes;
};

class NullLog : public link::LogSink {
public:
    void AppendLogLine(std::string_view) override {}
};

// One end of the link: the state, the decoders and the relay, as the program wires them.
struct Station {
    // Members are built in declaration order, so state exists before the decoder, the assembler
    // and the relay that take it by reference. Reordering these members would pass references to
    // objects not yet built.
    link::LinkState state;
    link::StandardDecoder decoder{state, {}};
    link::UplinkAssembler assembler{state, decoder};
    NullLog log;
    QTemporaryDir dir;
    // The lambda captures this, so the relay reads the assembler's health at each call.
    net::TelemetryRelay relay{state, [this]() -> const link::LinkHealth& { return assembler.Health(); }, log,
                              dir.path()};
    link::ReceiveOptions options;

    Station() { options.advancedReceive = true; }
    void Pass(link::ByteSource& port)
    {
        // The assembler reads through relay.Tap(port) instead of the port itself. AfterReceivePass
        // follows only once the whole pass is done.
        assembler.ReceivePoll(relay.Tap(port), options);
        relay.AfterReceivePass();
    }
};

net::RelaySettings Publishing(int port)
{
    net::RelaySettings s;
    s.enabled = true;
    s.station = QStringLiteral("bench");
    s.port = port;
    return s;
}

// Polls for up to 10 s, running queued Qt events on this thread between checks. On timeout it
// returns without error and the benchmark goes on.
void WaitConnected(const std::function<net::RelayStatus()>& status)
{
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (status().state != net::RelayState::Connected && Clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void BM_Publish(benchmark::State& bench)
{
    // relay:0 runs the same loop with no relay applied, giving the row that relay:1 is compared
    // against.
    const bool relayOn = bench.range(0) != 0;
    // One broker serves each benchmark run and is shared by its iterations.
    Broker broker;
    for (auto _ : bench) {
        Station station;
        if (relayOn) {
            station.relay.Apply(Publishing(broker.Port()));
            WaitConnected([&] { return station.relay.PublishStatus(); });
        }
        fcsim::SimConfig config;
        config.rates.factor = 10;
        // With its user frames cleared, the simulator sends only its other frames.
        config.userFrames.clear();
        fcsim::FcSimulator sim(config);
        BufferPort port;
        const auto start = Clock::now();
        const auto micros = [&start] {
            return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        };
        sim.Start(0);
        std::vector<uint8_t> out;
        double simCpu = 0;
        double uiCpu = 0;
        const double process0 = ProcessCpuSeconds();
        // 500 passes of 20 ms make the 10 s of wall time. Sleeping until an absolute deadline
        // keeps pass n at n × 20 ms from start even when an earlier pass runs late.
        const int passes = 500;
        for (int pass = 1; pass <= passes; ++pass) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * pass));
            const double t0 = ThreadCpuSeconds();
            out.clear();
            // The simulator advances to the microseconds elapsed since start, so its output
            // follows wall time.
            sim.Advance(micros(), out);
            port.Put(out);
            // The Advance and Put time goes to the simulator. The pass and the event processing
            // after it go to uiCpu.
            const double t1 = ThreadCpuSeconds();
            station.Pass(port);
            QCoreApplication::processEvents();
            const double t2 = ThreadCpuSeconds();
            simCpu += t1 - t0;
            uiCpu += t2 - t1;
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        // Takes the simulator's thread time out of the whole process, leaving the pass and every
        // other thread, such as the network's. For example, 1.2 s of process CPU with 0.3 s of
        // simulator over 10 s of wall time gives total_cpu_pct 9.
        const double total = ProcessCpuSeconds() - process0 - simCpu;
        const net::RelayStatus status = station.relay.PublishStatus();
        bench.counters["ui_cpu_pct"] = 100 * uiCpu / wall;
        bench.counters["total_cpu_pct"] = 100 * total / wall;
        bench.counters["sent"] = double(status.sent);
        bench.counters["dropped"] = double(status.dropped);
        bench.counters["rx_bytes_s"] = station.assembler.Health().receivedBytes / wall;
    }
}

std::vector<uint8_t> StatusFrame(int16_t roll)
{
    // The roll goes in big-endian as the two bytes after code and length. Length 13 covers those
    // 2, ten zero bytes and 0xA1, so with the sum the frame is 4 + 13 + 1 = 18 bytes.
    std::vector<uint8_t> f = {0xAA, 0xAA, 0x01, 13, uint8_t(uint16_t(roll) >> 8), uint8_t(roll & 0xFF)};
    f.insert(f.end(), 10, 0);
    f.push_back(0xA1);
    // The last byte is the low byte of the total of the 17 bytes before it.
    uint8_t sum = 0;
    for (uint8_t b : f) {
        sum = uint8_t(sum + b);
    }
    f.push_back(sum);
    return f;
}

void BM_RemoteLatency(benchmark::State& bench)
{
    Broker broker;
    for (auto _ : bench) {
        Station publisher;
        publisher.relay.Apply(Publishing(broker.Port()));
        Station viewer;
        viewer.relay.StartRemote(QStringLiteral("mqtt://127.0.0.1:%1/telsoren/bench").arg(broker.Port()), nullptr);
        WaitConnected([&] { return publisher.relay.PublishStatus(); });
        WaitConnected([&] { return viewer.relay.RemoteStatus(); });

        // The flight controller: a status frame every 4 ms, its roll the frame's number.
        BufferPort port;
        // 2500 frames at one every 4 ms take 10 s.
        constexpr int kFrames = 2500;
        // Frames are numbered from 1, so slots 1 to kFrames are used and slot 0 never is.
        std::vector<Clock::time_point> arrived(kFrames + 1);
        std::atomic<int> written{0};
        std::thread fc([&] {
            const auto start = Clock::now();
            for (int k = 1; k <= kFrames; ++k) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(4 * k));
                arrived[size_t(k)] = Clock::now();
                // written is stored after arrived[k], so once the reader sees written ≥ k,
                // arrived[k] already holds that frame's time.
                written = k;
                port.Put(StatusFrame(int16_t(k)));
            }
        });
        std::vector<double> latencies;
        int seen = 0;
        const auto start = Clock::now();
        // Ticks come every 10 ms: even ticks run the publisher and odd ticks the viewer, so each
        // side passes every 20 ms, 10 ms apart. The cap of 5000 ticks ends the loop after about 50
        // s if the viewer never reaches the last frame.
        for (int tick = 1; seen < kFrames && tick < 2 * kFrames; ++tick) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * tick));
            if (tick % 2 == 0) {
                publisher.Pass(port);
            } else {
                viewer.Pass(*viewer.relay.RemoteSource());
                // Multiplying ANGLE_X by 100 and rounding turns the viewer's last decoded roll
                // back into a frame number. For example, 12.34 becomes frame 1234.
                const int now = int(std::lround(viewer.state.telemetry.ANGLE_X * 100));
                const auto at = Clock::now();
                // Only the newest value is visible, so frames skipped between two reads all take
                // this read's time. The written bound keeps the loop off arrived slots not yet
                // filled.
                for (int k = seen + 1; k <= now && k <= written; ++k) {
                    latencies.push_back(std::chrono::duration<double, std::milli>(at - arrived[size_t(k)]).count());
                }
                seen = std::max(seen, now);
            }
            QCoreApplication::processEvents();
        }
        fc.join();
        std::sort(latencies.begin(), latencies.end());
        // Picks by rank: for 2500 latencies, p50 takes index 1250 and p99 index 2475. -1 marks an
        // empty list.
        const auto at = [&latencies](double q) {
            return latencies.empty() ? -1.0 : latencies[std::min(latencies.size() - 1, size_t(q * latencies.size()))];
        };
        bench.counters["frames"] = double(latencies.size());
        bench.counters["p50_ms"] = at(0.5);
        bench.counters["p99_ms"] = at(0.99);
        bench.counters["max_ms"] = latencies.empty() ? -1.0 : latencies.back();
        bench.counters["dropped"] = double(publisher.relay.PublishStatus().dropped);
    }
}

}  // namespace

// Each row runs once and is timed in real time, because its work mostly waits on sleep deadlines.
BENCHMARK(BM_Publish)->ArgName("relay")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RemoteLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    // main is written out rather than using BENCHMARK_MAIN so that a QCoreApplication exists
    // before any benchmark builds Qt objects or calls processEvents.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
