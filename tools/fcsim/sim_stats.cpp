/*
 * Turns the simulator's counters, and optionally the pty's, into a multi-line text report.
 * FormatStats first sums the per-code arrays into totals. It then prints one row per code that saw
 * traffic, naming sent codes with UplinkKindName and received codes with DownlinkKindName. Every
 * row goes through Line, which formats into a fixed buffer and appends a newline.
 */
#include "fcsim/sim_stats.h"

#include <cstdarg>
#include <cstdio>

namespace telsoren::fcsim {

namespace {

// printf-style formatting of one row into a 256-byte buffer, so anything past 255 characters is
// cut off by vsnprintf before the newline is added.
void Line(std::string& out, const char* format, ...)
{
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    out += buf;
    out += '\n';
}

// Takes an int because FormatStats passes its loop counter directly. The 0x10..0x15 range gets the
// same PID group name as on the uplink side, because both directions share that range.
const char* DownlinkKindName(int code)
{
    switch (code) {
        case 0x01:
            return "calibration";
        case 0x02:
            return "read request";
        case 0x03:
            return "RC channels";
        case 0xF0:
            return "boot command";
        case 0xFA:
            return "firmware block";
        default:
            return code >= 0x10 && code <= 0x15 ? "PID group" : "other";
    }
}

}  // namespace

// 0xF0 is matched before the default branch, so it is named boot/ack and not user frame. The user
// range begins one code later, at 0xF1.
const char* UplinkKindName(uint8_t code)
{
    switch (code) {
        case 0x01:
            return "status";
        case 0x02:
            return "sensors";
        case 0x03:
            return "receiver";
        case 0x04:
            return "GPS";
        case 0x05:
            return "voltages";
        case 0x06:
            return "motors";
        case 0xF0:
            return "boot/ack";
        default:
            if (code >= 0x10 && code <= 0x15) {
                return "PID group";
            }
            return code >= 0xF1 && code <= 0xFA ? "user frame" : "other";
    }
}

// framesSent already counts the frames sent with a bad sum, so frames is the full total and bad is
// a subset of it. A per-code row appears when a code was sent or skipped. A code that was only
// skipped still gets a row.
std::string FormatStats(const SimStats& s, double elapsed, const PortStats* port)
{
    std::string out;
    uint64_t frames = 0;
    uint64_t bad = 0;
    uint64_t skipped = 0;
    for (int c = 0; c < 256; ++c) {
        frames += s.framesSent[c];
        bad += s.badSumsSent[c];
        skipped += s.framesSkipped[c];
    }
    Line(out, "fcsim statistics after %.3f s", elapsed);
    // An elapsed time of zero prints zero rates instead of dividing by zero. For example, 5000
    // frames in 2.5 s print as 2000 frames/s.
    Line(out, "  sent: %llu frames, %llu bytes (%.0f frames/s, %.0f bytes/s), %llu bad sums, %llu noise bytes",
         static_cast<unsigned long long>(frames), static_cast<unsigned long long>(s.bytesSent),
         elapsed > 0 ? frames / elapsed : 0.0, elapsed > 0 ? s.bytesSent / elapsed : 0.0,
         static_cast<unsigned long long>(bad), static_cast<unsigned long long>(s.noiseBytes));
    for (int c = 0; c < 256; ++c) {
        if (s.framesSent[c] || s.framesSkipped[c]) {
            Line(out, "    0x%02X %-10s %10llu sent  %8llu bad sum  %8llu skipped", c,
                 UplinkKindName(static_cast<uint8_t>(c)), static_cast<unsigned long long>(s.framesSent[c]),
                 static_cast<unsigned long long>(s.badSumsSent[c]),
                 static_cast<unsigned long long>(s.framesSkipped[c]));
        }
    }
    Line(out,
         "  received: %llu bytes, %llu bad frames, %llu stray bytes, %llu call bytes (0xAA), %llu link bytes (0xBB)",
         static_cast<unsigned long long>(s.bytesReceived), static_cast<unsigned long long>(s.badFramesReceived),
         static_cast<unsigned long long>(s.strayBytes), static_cast<unsigned long long>(s.callBytes),
         static_cast<unsigned long long>(s.linkBytes));
    for (int c = 0; c < 256; ++c) {
        if (s.framesReceived[c]) {
            Line(out, "    0x%02X %-14s %10llu", c, DownlinkKindName(c),
                 static_cast<unsigned long long>(s.framesReceived[c]));
        }
    }
    Line(out, "  answers: %llu acks sent (%llu late, %llu wrong), %llu dropped, %llu held back by mute",
         static_cast<unsigned long long>(s.acksSent), static_cast<unsigned long long>(s.acksLate),
         static_cast<unsigned long long>(s.acksWrong), static_cast<unsigned long long>(s.acksDropped),
         static_cast<unsigned long long>(s.repliesMuted));
    Line(out, "  commands: %llu calibrations, %llu read requests, %llu PID frames stored, %llu RC frames",
         static_cast<unsigned long long>(s.calibrations), static_cast<unsigned long long>(s.readRequests),
         static_cast<unsigned long long>(s.pidFramesStored), static_cast<unsigned long long>(s.rcFrames));
    // The skipped-frame total is printed only on this port line. A report made without PortStats
    // therefore shows no skipped total, only the per-code skipped columns.
    if (port) {
        Line(out,
             "  port: %llu bytes written in %llu writes, %llu pending, %llu discarded at a close; %llu frames "
             "skipped (port not open, or backlog full)",
             static_cast<unsigned long long>(port->bytesWritten), static_cast<unsigned long long>(port->writeCalls),
             static_cast<unsigned long long>(port->bytesPending), static_cast<unsigned long long>(port->bytesDiscarded),
             static_cast<unsigned long long>(skipped));
        // Microseconds are divided by 1000 for milliseconds, so 1500 blocked µs prints as 1.5 ms.
        Line(out, "  blocked writes: %llu in %llu episodes, %.1f ms blocked in all, longest %.1f ms",
             static_cast<unsigned long long>(port->blockedWrites),
             static_cast<unsigned long long>(port->blockedEpisodes), port->blockedMicros / 1000.0,
             port->longestBlockMicros / 1000.0);
    }
    return out;
}

}  // namespace telsoren::fcsim
