// A check of the standard-library cores that needs no Qt, for a platform where Qt is not built yet: the
// receive path against the simulator, a link record through a real file (binary mode matters on Windows),
// the code page, the CRCs and the regular-file guard. Prints one line per check; fails with exit code 1.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fcsim/fc_simulator.h"
#include "link/crc16_arc.h"
#include "link/link_record.h"
#include "link/link_replay_source.h"
#include "link/uplink_assembler.h"
#include "platform/code_page.h"
#include "platform/crc32.h"
#include "platform/regular_file.h"

using namespace telsoren;
using namespace telsoren::link;

namespace {

// Number of failed checks; main turns it into the exit code.
int g_failures = 0;

// Prints one PASS or FAIL line per check and counts the failures.
void Check(bool ok, const std::string& what)
{
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", what.c_str());
    if (!ok) {
        ++g_failures;
    }
}

// A byte source that offers its whole vector in one read and reports nothing waiting after that.
// It keeps a reference, so the vector must outlive it.
class OneChunk : public ByteSource {
public:
    explicit OneChunk(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    bool IsOpen() const override { return true; }
    int BytesWaiting() override { return m_taken ? 0 : int(m_bytes.size()); }
    int Read(uint8_t* dest, int count) override
    {
        // Copies at most `count` bytes and marks the chunk taken, so a second pass sees nothing.
        const int n = std::min(count, BytesWaiting());
        std::copy_n(m_bytes.begin(), n, dest);
        m_taken = true;
        return n;
    }

private:
    const std::vector<uint8_t>& m_bytes;
    bool m_taken = false;
};

// A decoder and assembler sharing one LinkState. `state` is declared before them, so it exists
// when the constructor hands *state to both.
struct ReceivePath {
    ReceivePath() : decoder(*state, StandardDecoderSinks{}), assembler(*state, decoder) {}
    void Pass(ByteSource& source) { assembler.ReceivePoll(source, options); }
    std::unique_ptr<LinkState> state = std::make_unique<LinkState>();
    StandardDecoder decoder;
    UplinkAssembler assembler;
    ReceiveOptions options;
};

// Runs the simulator through a live receive path while recording every chunk, then replays the
// record through a second path and compares.
void CheckReceiveRecordReplay(const std::filesystem::path& folder)
{
    fcsim::SimConfig config;
    // The noise and bad-sum rates put faults into the stream, and the fixed seed makes each run
    // produce the same bytes.
    config.faults.noise = 0.02;
    config.faults.badSum = 0.01;
    config.seed = 7;
    fcsim::FcSimulator sim(config);
    uint64_t now = 0;
    // The recorder stamps each chunk with the same `now` the loop advances.
    LinkRecorder recorder([&now] { return now; });
    const std::string path = (folder / "live.tlr").string();
    std::string error;
    Check(recorder.Start(path, &error), "link record starts " + error);
    ReceivePath live;
    sim.Start(0);
    std::vector<uint8_t> chunk;
    // Steps of 20000 from 20000 to 5'000'000 give 250 passes.
    for (now = 20000; now <= 5'000'000; now += 20000) {
        chunk.clear();
        sim.Advance(int64_t(now), chunk);
        // Each chunk is recorded before it is decoded, so the record holds exactly the bytes the
        // live path saw.
        recorder.Append(LinkDirection::Received, chunk);
        OneChunk source(chunk);
        live.Pass(source);
    }
    Check(recorder.Stop(&error), "link record stops " + error);

    const fcsim::SimStats& stats = sim.Stats();
    const LinkHealth& health = live.assembler.Health();
    // Every sent byte must be received, and for each code the bad sums must match. Decoded frames
    // must equal frames sent minus the bad-sum ones.
    bool countsMatch = health.receivedBytes == stats.bytesSent;
    uint64_t frames = 0;
    for (size_t code = 0; code < 256; ++code) {
        countsMatch = countsMatch && health.badSums[code] == stats.badSumsSent[code] &&
                      health.frames[code] == stats.framesSent[code] - stats.badSumsSent[code];
        frames += health.frames[code];
    }
    Check(countsMatch && frames > 2000, "every simulated frame decoded (" + std::to_string(frames) + " frames)");
    Check(live.state->telemetry.ANGLE_X != 0, "attitude decoded");

    // Shared, so the replay source can hold the record it reads from.
    auto record = std::make_shared<LinkRecord>();
    const bool read = ReadLinkRecordFile(path, *record, &error);
    Check(read && record->complete && record->ReceivedBytes() == stats.bytesSent,
          "link record read back whole " + error);
    LinkReplaySource source(record);
    // Fastest replay lets the loop run to the end without pacing.
    source.SetSpeed(ReplaySpeed::Fastest);
    ReceivePath replay;
    while (!source.Finished()) {
        replay.Pass(source);
    }
    // The replayed frame counts per code and the final roll angle must equal the live ones.
    Check(replay.assembler.Health().frames == health.frames &&
              replay.state->telemetry.ANGLE_X == live.state->telemetry.ANGLE_X,
          "replay decodes as live");
}

void CheckRegularFiles(const std::filesystem::path& folder)
{
    // CR LF and Ctrl-Z are where a text-mode file would change the bytes.
    const std::string bytes("A\r\nB\n\x1a\0C\r", 9);
    const std::string path = (folder / "bytes.bin").string();
    std::string error;
    const int out = platform::OpenRegularFileForWriting(path, &error);
    Check(out >= 0 && platform::WriteAll(out, bytes.data(), bytes.size()) == 0, "regular file written " + error);
    // fdopen only wraps the descriptor so fclose can close it.
    std::FILE* closer = out >= 0 ? fdopen(out, "wb") : nullptr;
    if (closer != nullptr) {
        std::fclose(closer);
    }
    const int in = platform::OpenRegularFileForReading(path, &error);
    std::string back;
    // Reads up to 64 bytes in binary mode, more than the 9 written, so the whole file comes back
    // in one read.
    if (std::FILE* file = in >= 0 ? fdopen(in, "rb") : nullptr) {
        char buffer[64];
        back.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
        std::fclose(file);
    }
    Check(back == bytes, "regular file read back byte for byte " + error);
    // Opening a folder for reading must give a negative result.
    Check(platform::OpenRegularFileForReading(folder.string(), &error) < 0, "a folder is refused for reading");
    Check(platform::KindOfPath((folder / "missing").string()) == platform::PathKind::Missing, "a missing path");
}

}  // namespace

int main()
{
    // ASCII digits 1 to 9, the input the CRC checks are compared on.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Check(Crc16Arc(digits) == 0xBB3D, "CRC-16/ARC of 123456789");
    Check(platform::Crc32(digits) == 0xCBF43926u, "CRC-32 of 123456789");
    Check(platform::EncodeCp936("飞控") == "\xB7\xC9\xBF\xD8", "code page 936 encodes");
    Check(platform::DecodeCp936(std::string_view("\xB7\xC9\xBF\xD8")) == "飞控", "code page 936 decodes");

    std::error_code ec;
    // Filesystem errors go into `ec` and are not checked; remove_all first clears anything left by
    // an earlier run.
    const auto folder = std::filesystem::temp_directory_path(ec) / "telsoren_core_check";
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    CheckRegularFiles(folder);
    CheckReceiveRecordReplay(folder);
    std::filesystem::remove_all(folder, ec);

    std::printf("%s: %d failed\n", g_failures == 0 ? "core check passed" : "core check FAILED", g_failures);
    return g_failures == 0 ? 0 : 1;
}
