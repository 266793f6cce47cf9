// The whole ground station against the simulated flight controller, as separate processes: the program
// with a set of windows shown (offscreen), the simulator on a pty at the design rate, or at ten times it
// beside two busy loops. Each run reports, as counters:
//   cpu_pct       CPU time of the program's process (all threads) over the measured stretch, in % of a core
//   wake_s        voluntary context switches a second, all threads; ui_wake_s and port_wake_s for the
//                 user-interface thread and the port's thread
//   lat_med_ms, lat_p90_ms, lat_max_ms, steps
//                 from a roll step written by the simulator to the horizon painted at that roll (the
//                 simulator logs its steps, a preloaded probe the paints; steps every 300 ms)
//   blocked_ms, blocked_episodes
//                 time the simulator's writes waited for room in the pty (its reader fell behind); beside
//                 the busy loops the simulator runs at a real-time priority where permitted (sim_raised),
//                 as a real flight controller is not held up by the PC's load
// Every window set runs once for the program given by --baseline (e.g. another build) and once for this
// build's, one right after the other, so both see the same load on the machine.
//
//   build/bench/app/bench_whole_program [--baseline PROGRAM] [--seconds N] [--sets a,b,...]
//                                       [benchmark options, e.g. --benchmark_filter=all]
// A set may also be named by its windows, to find which one costs what: "TForm_rx1+TForm_csv" shows those,
// "all-TForm_wave" every window but that one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Settings {
    std::string program = TELSOREN_PROGRAM;
    std::string baseline;
    std::string fcsim = TELSOREN_FCSIM;
    std::string probe = TELSOREN_PROBE;
    std::string demoSettings = TELSOREN_DEMO_SETTINGS;
    int seconds = 15;
    int settleSeconds = 4;
};
Settings g_settings;

struct WindowSet {
    std::string name;
    std::vector<std::string> windows;
    bool terminalHex = false;
    double rateFactor = 1;
    bool hog = false;
};

const std::vector<std::string> kEveryWindow = {"TForm_rx1",     "TForm_rx2",       "TForm_wave",  "TForm_wave2",
                                               "TForm_state",   "TForm_csv",       "TForm_set",   "TForm_dmz",
                                               "TForm_control", "TForm_binup",     "TForm_test",  "TForm_help",
                                               "TForm_mainset", "TForm_linkstate", "TForm_replay"};

std::vector<WindowSet> AllSets()
{
    return {
        {"main", {}},
        {"attitude", {"TForm_state"}},
        {"waveform", {"TForm_wave"}},
        {"xy", {"TForm_wave2"}},
        {"all", kEveryWindow},
        {"all+hex", kEveryWindow, true},
        {"x10+hog", {"TForm_state", "TForm_wave"}, false, 10, true},
    };
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out)
{
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    for (const std::string& e : env) {
        putenv(strdup(e.c_str()));
    }
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(strdup(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

void Stop(pid_t pid)
{
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// CPU ticks (user + system) from a stat file: a process's or one thread's.
long long StatTicks(const std::string& path)
{
    const std::string stat = ReadFile(path);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoll(field);
        } else if (i == 15) {
            stime = std::stoll(field);
        }
    }
    return utime + stime;
}

long long ProcessTicks(pid_t pid) { return StatTicks("/proc/" + std::to_string(pid) + "/stat"); }

// Voluntary context switches of each thread, by thread id; names beside.
struct Threads {
    std::map<int, long long> switches;
    std::map<int, long long> ticks;
    std::map<int, std::string> names;
};

Threads ThreadSwitches(pid_t pid)
{
    Threads threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task/";
    std::unique_ptr<FILE, int (*)(FILE*)> list(popen(("ls " + dir).c_str(), "r"), pclose);
    char line[64];
    while (list && std::fgets(line, sizeof line, list.get()) != nullptr) {
        const int tid = std::atoi(line);
        std::istringstream status(ReadFile(dir + std::to_string(tid) + "/status"));
        std::string text;
        while (std::getline(status, text)) {
            if (text.rfind("voluntary_ctxt_switches:", 0) == 0) {
                threads.switches[tid] = std::stoll(text.substr(24));
            }
        }
        threads.ticks[tid] = StatTicks(dir + std::to_string(tid) + "/stat");
        std::string name = ReadFile(dir + std::to_string(tid) + "/comm");
        name.erase(std::remove(name.begin(), name.end(), '\n'), name.end());
        threads.names[tid] = name;
    }
    return threads;
}

std::vector<std::pair<long long, double>> ReadPairs(const std::string& path)
{
    std::vector<std::pair<long long, double>> pairs;
    std::istringstream in(ReadFile(path));
    long long t = 0;
    double v = 0;
    while (in >> t >> v) {
        pairs.emplace_back(t, v);
    }
    return pairs;
}

long long NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RunProgram(benchmark::State& state, const std::string& program, const WindowSet& set)
{
    char dirTemplate[] = "/tmp/telsoren-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string settings = dir + "/settings";
    const std::string link = dir + "/fc";
    const std::string steps = dir + "/steps.txt";
    const std::string paints = dir + "/paints.txt";
    std::system(("'" + g_settings.demoSettings + "' '" + settings + "'").c_str());
    if (set.terminalHex) {
        const std::string ini = settings + "/MAINSET.INI";
        std::system(("iconv -f GBK -t UTF-8 '" + ini +
                     "' | sed 's/基本收发=0/基本收发=1/' | iconv -f UTF-8 -t GBK > '" + ini + ".new' && mv '" + ini +
                     ".new' '" + ini + "'")
                        .c_str());
    }

    std::vector<pid_t> hogs;
    if (set.hog) {
        for (int i = 0; i < 2; ++i) {
            const pid_t hog = fork();
            if (hog == 0) {
                volatile unsigned long spin = 0;
                for (;;) {
                    spin = spin + 1;
                }
            }
            hogs.push_back(hog);
        }
    }
    char factor[32];
    std::snprintf(factor, sizeof factor, "%g", set.rateFactor);
    const pid_t sim = Spawn({g_settings.fcsim, "--link", link, "--quiet", "--roll-step-ms", "300", "--step-log", steps,
                             "--rate-factor", factor},
                            {}, dir + "/fcsim.txt");
    // The simulator stands for a flight controller, which the PC's load never holds up: where permitted it
    // runs above the busy loops, so a blocked write means the ground station did not drain the line.
    sched_param slot{};
    slot.sched_priority = sched_get_priority_min(SCHED_RR) + 1;
    const bool simRaised = set.hog && sched_setscheduler(sim, SCHED_RR, &slot) == 0;
    struct stat info {};
    for (int i = 0; i < 100 && lstat(link.c_str(), &info) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> args = {program, "--settings-dir", settings, "--edition", "developer", "--port",
                                     link,    "--baud",         "500000", "--open",    "--fly-wave"};
    for (const std::string& window : set.windows) {
        args.push_back("--show");
        args.push_back(window);
    }
    const pid_t pid =
        Spawn(args, {"QT_QPA_PLATFORM=offscreen", "LD_PRELOAD=" + g_settings.probe, "TELSOREN_PROBE_LOG=" + paints},
              dir + "/program.txt");

    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(g_settings.settleSeconds));
        const long long start = NowMicros();
        const long long ticks0 = ProcessTicks(pid);
        const Threads before = ThreadSwitches(pid);
        std::this_thread::sleep_for(std::chrono::seconds(g_settings.seconds));
        const long long ticks1 = ProcessTicks(pid);
        const Threads after = ThreadSwitches(pid);
        const long long end = NowMicros();
        const double wall = (end - start) / 1e6;

        state.counters["cpu_pct"] = 100.0 * (ticks1 - ticks0) / sysconf(_SC_CLK_TCK) / wall;
        double all = 0;
        double ui = 0;
        double port = 0;
        for (const auto& [tid, count] : after.switches) {
            const auto was = before.switches.find(tid);
            const double rate = (count - (was != before.switches.end() ? was->second : 0)) / wall;
            all += rate;
            if (tid == pid) {
                ui = rate;
            } else if (after.names.at(tid) == "serial port") {
                port = rate;
            }
        }
        // The UI thread's share, and the busiest other thread's, say where to look next.
        double uiCpu = 0;
        double otherCpu = 0;
        std::string other;
        for (const auto& [tid, count] : after.ticks) {
            const auto was = before.ticks.find(tid);
            const double pct =
                100.0 * (count - (was != before.ticks.end() ? was->second : 0)) / sysconf(_SC_CLK_TCK) / wall;
            if (tid == pid) {
                uiCpu = pct;
            } else if (pct > otherCpu) {
                otherCpu = pct;
                other = after.names.at(tid);
            }
        }
        state.counters["ui_cpu_pct"] = uiCpu;
        state.counters["top_other_cpu_pct"] = otherCpu;
        state.SetLabel("busiest other thread: " + other);
        state.counters["wake_s"] = all;
        state.counters["ui_wake_s"] = ui;
        state.counters["port_wake_s"] = port;

        // Each step of the stretch against the first paint at its roll after it.
        const auto stepList = ReadPairs(steps);
        const auto paintList = ReadPairs(paints);
        std::vector<double> latencies;
        for (const auto& [t, roll] : stepList) {
            if (t < start || t > end) {
                continue;
            }
            const double angle = -roll / 100.0;
            for (const auto& [p, a] : paintList) {
                if (p >= t && std::abs(a - angle) < 1e-6) {
                    latencies.push_back((p - t) / 1000.0);
                    break;
                }
            }
        }
        std::sort(latencies.begin(), latencies.end());
        auto at = [&latencies](double q) {
            return latencies.empty() ? -1.0 : latencies[static_cast<size_t>(q * (latencies.size() - 1) + 0.5)];
        };
        state.counters["lat_med_ms"] = at(0.5);
        state.counters["lat_p90_ms"] = at(0.9);
        state.counters["lat_max_ms"] = latencies.empty() ? -1.0 : latencies.back();
        state.counters["steps"] = static_cast<double>(latencies.size());
    }

    Stop(pid);
    Stop(sim);
    for (pid_t hog : hogs) {
        kill(hog, SIGKILL);
        waitpid(hog, nullptr, 0);
    }
    // "blocked writes: N in M episodes, X ms blocked in all, longest Y ms"
    const std::string report = ReadFile(dir + "/fcsim.txt");
    const size_t blocked = report.rfind("blocked writes:");
    unsigned long long writes = 0;
    unsigned long long episodes = 0;
    double blockedMs = 0;
    if (blocked != std::string::npos) {
        std::sscanf(report.c_str() + blocked, "blocked writes: %llu in %llu episodes, %lf", &writes, &episodes,
                    &blockedMs);
    }
    state.counters["blocked_ms"] = blockedMs;
    state.counters["blocked_episodes"] = static_cast<double>(episodes);
    if (set.hog) {
        state.counters["sim_raised"] = simRaised ? 1 : 0;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest;
    std::string only;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--baseline" && i + 1 < argc) {
            g_settings.baseline = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            g_settings.seconds = std::atoi(argv[++i]);
        } else if (arg == "--sets" && i + 1 < argc) {
            only = "," + std::string(argv[++i]) + ",";
        } else {
            rest.push_back(argv[i]);
        }
    }
    std::vector<WindowSet> sets = AllSets();
    for (size_t from = 1; from < only.size();) {
        const size_t to = only.find(',', from);
        const std::string name = only.substr(from, to - from);
        from = to + 1;
        WindowSet named{name, {}};
        if (name.rfind("all-", 0) == 0) {
            named.windows = kEveryWindow;
            std::erase(named.windows, name.substr(4));
        } else if (name.rfind("TForm_", 0) == 0) {
            for (size_t at = 0; at <= name.size();) {
                const size_t plus = std::min(name.find('+', at), name.size());
                named.windows.push_back(name.substr(at, plus - at));
                at = plus + 1;
            }
        } else {
            continue;
        }
        sets.push_back(named);
    }
    for (const WindowSet& set : sets) {
        if (!only.empty() && only.find("," + set.name + ",") == std::string::npos) {
            continue;
        }
        if (!g_settings.baseline.empty()) {
            benchmark::RegisterBenchmark(
                ("baseline/" + set.name).c_str(),
                [set](benchmark::State& state) { RunProgram(state, g_settings.baseline, set); })
                ->Iterations(1)
                ->Unit(benchmark::kSecond)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark(("this/" + set.name).c_str(),
                                     [set](benchmark::State& state) { RunProgram(state, g_settings.program, set); })
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
