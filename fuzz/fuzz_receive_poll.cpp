// Arbitrary bytes and switch settings through the receive pass. The input is read as a small program:
// a byte of switches, then records that are raw bytes, frames with a correct sum (so half of what the
// fuzzer builds gets past the sum check), chunk boundaries, or user frame layouts, slot sources and the
// user-frame switches, which hold for the whole run. The same stream is also fed in one piece, and both
// runs must end in the same state.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/csv_trigger.h"
#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "link/user_decoder.h"

namespace {

using namespace telsoren::link;

// A ByteSource that hands out one stored chunk per read. BytesWaiting reports the next chunk's
// full size, and Read copies exactly count bytes from that chunk and moves to the next. The caller
// must therefore ask for exactly that count, and only while a chunk remains.
class ChunkPort : public ByteSource {
public:
    std::vector<std::vector<uint8_t>> chunks;
    size_t next = 0;
    bool IsOpen() const override { return true; }
    int BytesWaiting() override { return next < chunks.size() ? static_cast<int>(chunks[next].size()) : 0; }
    int Read(uint8_t* dest, int count) override
    {
        std::memcpy(dest, chunks[next].data(), static_cast<size_t>(count));
        ++next;
        return count;
    }
};

// One object stands in for every output of the decoders and the assembler. Each output is appended
// to trace, so two runs can be compared by one string.
class Sinks : public TextSender,
              public LogSink,
              public CsvRowSink,
              public WaveSink,
              public BootInfoView,
              public AngleOffsetView {
public:
    bool SendText(std::string_view text, bool) override
    {
        trace += text;
        return true;
    }
    void AppendLogLine(std::string_view line) override { trace += line; }
    void WriteDataToCSV() override { trace += 'C'; }
    void AppendWavePoint(int channel, int32_t x, float y) override
    {
        // A wave point outside channels 1 to 20, or with x below 1, aborts the run.
        if (channel < 1 || channel > 20 || x < 1) {
            std::abort();
        }
        // y is recorded by its bit pattern, so NaN and -0 compare exactly between runs.
        trace += std::to_string(channel) + ':' + std::to_string(x) + ':' + std::to_string(std::bit_cast<uint32_t>(y));
    }
    void SetBoardInfo(std::string_view caption) override { trace += caption; }
    void SetBootInfo(std::string_view caption) override { trace += caption; }
    void SetAngleOffsets(double roll, double pitch) override { trace += std::to_string(roll + pitch); }
    std::string trace;
};

// What the input says about user frames; the same for both runs.
struct UserSetup {
    UserFrameConfig frames;
    UserDataSource sources;
    // Passed to the user decoder unchanged in both runs, as are the frames and sources above.
    bool dataShow = false;
    int shownSlot = 0;
};

// The real user decoder, behind a check of what the assembler hands it.
class CheckedUserDecoder : public UserFrameDecoder {
public:
    CheckedUserDecoder(UserDecoder& decoder, std::string& trace) : m_decoder(decoder), m_trace(trace) {}
    void DecodeUserFrame(uint8_t code, std::span<const uint8_t> frame, const ReceiveOptions& options) override
    {
        // A frame is two header bytes, the code, a length byte, the payload and a sum, so its size
        // must equal length + 5. For example, length 51 gives 56 bytes, the most allowed. The
        // third byte must equal code.
        if (frame.size() < 5 || frame.size() > 56 || frame[2] != code || frame.size() != frame[3] + 5u) {
            std::abort();
        }
        m_trace += 'U';
        m_decoder.DecodeUserFrame(code, frame, options);
    }

private:
    UserDecoder& m_decoder;
    std::string& m_trace;
};

// One complete receive pipeline per run. The members must stay in this order: they are initialised
// in declaration order, and the decoder takes state and sinks, the assembler takes the decoder,
// and checkedUser takes user and sinks.trace.
struct Run {
    LinkState state;
    Sinks sinks;
    PidTable pids;
    StandardDecoder decoder{state, StandardDecoderSinks{&sinks, &sinks, &sinks, &sinks, &sinks, &pids}};
    UplinkAssembler assembler{state, decoder};
    UserDecoder user{state};
    CheckedUserDecoder checkedUser{user, sinks.trace};

    // The boot byte sets the start state. For example, 0x0B gives BootLinkState 2 (11 % 3),
    // WaveSampleIndex 2 (11 >> 2) and CSV writing on (bit 1).
    Run(uint8_t boot, const UserSetup& setup)
    {
        user.SetTables(setup.frames, setup.sources);
        user.SetDataShow(setup.dataShow);
        user.SetShownSlot(setup.shownSlot);
        user.SetCsvSink(&sinks);
        assembler.SetUserFrameDecoder(&checkedUser);
        assembler.SetWaveSink(&sinks);
        state.BootLinkState = boot % 3;
        state.WaveSampleIndex = boot >> 2;
        state.telemetry.CSV_WRITE_ENABLE = boot & 2;
    }

    void Feed(const std::vector<std::vector<uint8_t>>& chunks, const ReceiveOptions& options)
    {
        ChunkPort port;
        // An empty read never reaches the pass, as with a real port: nothing waits.
        for (const auto& c : chunks) {
            if (!c.empty()) {
                port.chunks.push_back(c);
            }
        }
        // Passes go on until every chunk has been read out of the port.
        while (port.next < port.chunks.size()) {
            assembler.ReceivePoll(port, options);
            // Between passes at most one incomplete frame is held.
            if (assembler.Held().size() > 55) {
                std::abort();
            }
        }
    }

    // Collects the pending texts, the sink trace, the user values, a sample of telemetry fields,
    // the counters, the PID values and the held bytes. Floats are taken by bit pattern, so the two
    // runs compare exactly.
    std::string Outcome() const
    {
        const TelemetryState& t = state.telemetry;
        std::string out = state.pending.Rx1Text + '|' + state.pending.Rx2Text + '|' + state.pending.DataShowText + '|' +
                          sinks.trace + '|';
        for (float f : t.USER_DATA) {
            out += std::to_string(std::bit_cast<uint32_t>(f)) + ',';
        }
        for (float f : {t.ANGLE_X, t.ANGLE_Y, t.ANGLE_Z, t.ALT_CSB, t.ALT_PRS, t.VOTAGE1, t.VOTAGE3}) {
            out += std::to_string(std::bit_cast<uint32_t>(f)) + ',';
        }
        for (int32_t v : {t.ACC_X, t.MAG_Z, t.RC_THROT, t.RC_AUX6, t.MOTO_PWM_1, t.MOTO_PWM_8, t.Gps_Data.Svn}) {
            out += std::to_string(v) + ',';
        }
        out += std::to_string(std::bit_cast<uint64_t>(t.Gps_Data.Latitude)) + ',' + std::to_string(t.FLY_ARMED) + ',' +
               std::to_string(state.AckChecksum.load()) + ',' + std::to_string(state.WaveSampleIndex) + ',' +
               std::to_string(state.counters.RxCount.load()) + ',';
        for (int k = 0; k < PidTable::kCount; ++k) {
            out += std::to_string(pids.Value(k)) + ',';
        }
        const auto held = assembler.Held();
        out.append(held.begin(), held.end());
        return out;
    }
};

}  // namespace

// Inputs shorter than the two leading bytes (switches and boot) are skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    ReceiveOptions options;
    // Each bit of the first byte sets one option. Bit 7 chooses the CSV trigger, 21 or 30.
    options.basicReceive = data[0] & 0x01;
    options.terminalAsText = data[0] & 0x02;
    options.advancedReceive = data[0] & 0x04;
    options.sumCheck = data[0] & 0x08;
    options.showErrors = data[0] & 0x10;
    options.dumpFrames = data[0] & 0x20;
    options.flyWaveShow = data[0] & 0x40;
    options.csvTrigger = (data[0] & 0x80) ? 21 : 30;
    const uint8_t boot = data[1];

    UserSetup user;
    // Starts with one empty chunk for the records below to fill.
    std::vector<std::vector<uint8_t>> chunks(1);
    size_t at = 2;
    // Past the end of the input, next gives 0, so a record cut short is padded with zeros.
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t tag = next();
        std::vector<uint8_t>& chunk = chunks.back();
        // The low two bits of the tag choose the record. 0 is raw bytes, counted by tag >> 2 (0 to
        // 63). 1 or 2 is a framed record with a correct sum. 3 is a control record chosen by bits
        // 2 and 3.
        switch (tag & 3) {
            case 0:
                for (int n = tag >> 2; n > 0 && at < size; --n) {
                    chunk.push_back(next());
                }
                break;
            case 1:
            case 2: {
                const uint8_t code = next();
                // Mostly valid lengths; now and then one that is no header at all.
                const uint8_t length = (tag & 0x80) ? next() : static_cast<uint8_t>(next() % 52);
                const size_t start = chunk.size();
                chunk.insert(chunk.end(), {0xAA, 0xAA, code, length});
                for (int n = length; n > 0; --n) {
                    chunk.push_back(next());
                }
                // The sum adds every byte of the frame modulo 256. For example, code 1 with length
                // 0 gives 0xAA + 0xAA + 1 + 0 = 0x155, so the sum byte is 0x55.
                uint8_t sum = 0;
                for (size_t k = start; k < chunk.size(); ++k) {
                    sum = static_cast<uint8_t>(sum + chunk[k]);
                }
                chunk.push_back(sum);
                break;
            }
            default:
                switch ((tag >> 2) & 3) {
                    case 0:
                        // Starts a new chunk, which the chunked run reads in a pass of its own.
                        chunks.emplace_back();
                        break;
                    case 1: {
                        // A layout: frame, enable and display, then up to 30 types from -1 to 5 (5 is no type).
                        UserFrameDefinition& def = user.frames[next() % kUserFrameCount];
                        const uint8_t flags = next();
                        def.enable = flags & 1;
                        def.display = flags & 2;
                        // tag >> 4 is 0 to 15, so 0 to 30 types are set, capped at kUserItemCount.
                        // next() % 7 - 1 gives -1 to 5.
                        for (int p = 0; p < std::min((tag >> 4) * 2, kUserItemCount); ++p) {
                            def.itemTypes[static_cast<size_t>(p)] = next() % 7 - 1;
                        }
                        break;
                    }
                    case 2: {
                        // A slot's source, now and then out of range.
                        UserDataSlot& slot = user.sources[next() % kUserValues];
                        // Taking the value modulo count + 1 lets the count itself through now and
                        // then, one past the last frame or item.
                        slot.sourceFrame = next() % (kUserFrameCount + 1);
                        slot.sourceItem = next() % (kUserItemCount + 1);
                        break;
                    }
                    default: {
                        const uint8_t flags = next();
                        options.rxShow = flags & 1;
                        options.waveShow = flags & 2;
                        user.dataShow = flags & 4;
                        user.shownSlot = (flags >> 3) % kUserValues;
                        if (flags & 0x80) {
                            // Replaces the trigger chosen by bit 7 of the first byte.
                            options.csvTrigger = CsvTriggerForUserSlot(next() % kUserValues);
                        }
                        break;
                    }
                }
                break;
        }
    }

    Run chunked(boot, user);
    chunked.Feed(chunks, options);

    // Empty chunks are dropped in Feed for both runs, so only the chunk boundaries differ between
    // them.
    std::vector<uint8_t> whole;
    for (const auto& c : chunks) {
        whole.insert(whole.end(), c.begin(), c.end());
    }
    Run single(boot, user);
    single.Feed({whole}, options);

    if (chunked.Outcome() != single.Outcome()) {
        std::abort();
    }
    return 0;
}
