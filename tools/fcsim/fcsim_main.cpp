/*
 * Runs the simulated flight controller as a command-line program: parses the options, optionally
 * loads a link record to replay, opens the pseudo-terminal through SimRunner, prints its device
 * path, runs, then prints the runner's report. The signal handlers only set flags in one shared
 * RunControl, which main hands to SimRunner::Run. An optional step log gets one timestamped line
 * each time the roll in an outgoing status frame changes. Exit status is 2 for bad options, 1 when
 * a file or the port cannot be opened, and 0 after a run.
 */
#include <csignal>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fcsim/sim_options.h"
#include "fcsim/sim_runner.h"
#include "fcsim/uplink_encoder.h"

namespace {

// Written by the signal handlers and passed by reference to the runner's Run.
telsoren::fcsim::RunControl g_control;

// SIGUSR1 and SIGUSR2 each set their own request flag; every other installed signal (SIGINT,
// SIGTERM) asks for a stop.
void OnSignal(int sig)
{
    if (sig == SIGUSR1) {
        g_control.statsRequested = true;
    } else if (sig == SIGUSR2) {
        g_control.toggleMute = true;
    } else {
        g_control.stop = true;
    }
}

void InstallHandlers()
{
    // Value-initialised, so sa_flags is zero: without SA_RESTART, a system call interrupted by one
    // of these signals fails with EINTR instead of being restarted.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) {
        sigaction(sig, &sa, nullptr);
    }
    // With SIGPIPE ignored, a write to a peer that has gone away fails with EPIPE instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace telsoren::fcsim;
    // Skips argv[0], the program name.
    const std::vector<std::string> args(argv + 1, argv + argc);
    FcsimOptions options;
    std::string error;
    if (!ParseFcsimOptions(args, options, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(FcsimHelpText(argv[0]).c_str(), stdout);
        return 0;
    }
    if (!options.replayPath.empty()) {
        auto record = std::make_shared<telsoren::link::LinkRecord>();
        if (!telsoren::link::ReadLinkRecordFile(options.replayPath, *record, &error)) {
            std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
            return 1;
        }
        // An incomplete record is still replayed up to the point its problem was found; only a
        // read failure ends the program.
        if (!record->complete) {
            std::fprintf(stderr, "%s: %s: %s; playing what precedes it\n", argv[0], options.replayPath.c_str(),
                         record->problem.c_str());
        }
        options.run.replay = std::move(record);
    }
    InstallHandlers();
    SimRunner runner(options.sim, options.run);
    if (!options.quiet) {
        runner.Simulator().SetLogger([](std::string_view line) {
            std::fprintf(stderr, "fcsim: %.*s\n", static_cast<int>(line.size()), line.data());
        });
    }
    // The deleter closes the log on every later return path, including a failed Open.
    std::unique_ptr<FILE, int (*)(FILE*)> stepLog(nullptr, std::fclose);
    if (!options.stepLogPath.empty()) {
        // Append mode keeps the lines of earlier runs in the file.
        stepLog.reset(std::fopen(options.stepLogPath.c_str(), "a"));
        if (!stepLog) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], options.stepLogPath.c_str());
            return 1;
        }
        runner.Simulator().SetFrameObserver([log = stepLog.get(), last = 0](std::span<const uint8_t> frame) mutable {
            // AA AA code length, then the status payload opens with the roll, big-endian.
            if (frame.size() < 6 || frame[2] != kStatusCode) {
                return;
            }
            // Bytes 4 and 5 form a signed 16-bit value: 0xFF 0x38 gives -200, written as -200,
            // i.e. -2.00 degrees. Because last starts at 0, a first roll of 0 writes no line.
            const int roll = static_cast<int16_t>((frame[4] << 8) | frame[5]);
            if (roll != last) {
                last = roll;
                std::fprintf(log, "%lld %d\n", static_cast<long long>(SimRunner::NowMicros()), roll);
                std::fflush(log);
            }
        });
    }
    if (!runner.Open(options.linkPath, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    // The device path goes to stdout and is flushed at once, ahead of any other output, so a
    // script reading the pipe can open the port.
    std::printf("%s\n", runner.DevicePath().c_str());
    std::fflush(stdout);
    if (!options.quiet) {
        std::fprintf(stderr, "fcsim: %s on %s%s%s\n", options.sim.bootLoader ? "boot loader" : "flight controller",
                     runner.DevicePath().c_str(), options.linkPath.empty() ? "" : ", linked as ",
                     options.linkPath.c_str());
    }
    // Text the runner hands over while it runs goes straight to stdout and is flushed.
    runner.Run(g_control, [](const std::string& text) {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    });
    std::fputs(runner.Report().c_str(), stdout);
    return 0;
}
