/*
 * Checks that recording the link and replaying the record reproduces the live receive path.
 * RecordLive drives the simulator in 20 ms steps, feeds each chunk through one ReceivePath and
 * appends it to a LinkRecorder. A second ReceivePath then reads the file back through
 * LinkReplaySource at the fastest speed. The tests compare the two paths' effects, dumps and
 * telemetry, compare the assembler's link health with the simulator's own statistics, and check
 * that a record with one flipped byte replays only what precedes the damage.
 */
#include <QtTest>
#include <memory>

#include "../link/link_fakes.h"
#include "fcsim/fc_simulator.h"
#include "link/link_record.h"
#include "link/link_replay_source.h"
#include "link/uplink_assembler.h"

using namespace telsoren;
using namespace telsoren::link;

namespace {

// The receive path as the main window runs it: assembler, standard decoder, every effect recorded.
struct ReceivePath {
    // Every decoder sink except the PID table is the one EffectRecorder. All effects therefore
    // land in one ordered event list that two paths can compare.
    ReceivePath()
        : decoder(*state, StandardDecoderSinks{&effects, &effects, &effects, &effects, &effects, &pids}),
          assembler(*state, decoder)
    {
        assembler.SetUserFrameDecoder(&effects);
        assembler.SetWaveSink(&effects);
        options.flyWaveShow = true;
        options.dumpFrames = true;
        options.showErrors = true;
    }
    void Pass(ByteSource& source) { assembler.ReceivePoll(source, options); }

    // Declared first, so it exists before decoder and assembler take it by reference in the
    // initializer list.
    std::unique_ptr<LinkState> state = std::make_unique<LinkState>();
    link::testing::EffectRecorder effects;
    PidTable pids;
    StandardDecoder decoder;
    UplinkAssembler assembler;
    ReceiveOptions options;
};

// Plays a byte sequence once, then nothing.
class OneChunk : public ByteSource {
public:
    // Holds a reference to the caller's vector. It offers all bytes on the first read and nothing
    // after, as a single receive pass needs.
    explicit OneChunk(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    bool IsOpen() const override { return true; }
    int BytesWaiting() override { return m_taken ? 0 : int(m_bytes.size()); }
    int Read(uint8_t* dest, int count) override
    {
        const int n = std::min(count, BytesWaiting());
        std::copy_n(m_bytes.begin(), n, dest);
        m_taken = true;
        return n;
    }

private:
    const std::vector<uint8_t>& m_bytes;
    bool m_taken = false;
};

}  // namespace

class tst_LinkReplay : public QObject {
    Q_OBJECT
private slots:
    void replayDecodesAsLive();
    void healthCountsWhatTheSimulatorSent();
    void damagedRecordPlaysWhatPrecedesTheDamage();

private:
    // Five seconds of the simulator at the design rate with noise and bad sums, in 20 ms chunks, fed to
    // `live` and recorded to `path`.
    void RecordLive(ReceivePath& live, const std::string& path, fcsim::SimStats* stats = nullptr, int seconds = 5,
                    double rateFactor = 1);
    QTemporaryDir m_dir;
};

void tst_LinkReplay::RecordLive(ReceivePath& live, const std::string& path, fcsim::SimStats* stats, int seconds,
                                double rateFactor)
{
    fcsim::SimConfig config;
    config.rates.factor = rateFactor;
    config.faults.noise = 0.02;
    config.faults.badSum = 0.01;
    config.seed = 7;
    fcsim::FcSimulator sim(config);
    uint64_t now = 0;
    // The recorder's clock returns the loop's now, so each entry is stamped with simulated time in
    // microseconds.
    LinkRecorder recorder([&now] { return now; });
    QVERIFY(recorder.Start(path, nullptr));
    sim.Start(0);
    std::vector<uint8_t> chunk;
    // For 5 seconds, now runs from 20000 to 5000000, which is 250 chunks.
    for (now = 20000; now <= uint64_t(seconds) * 1'000'000; now += 20000) {
        chunk.clear();
        sim.Advance(int64_t(now), chunk);
        // chunk is recorded before it is fed, and it is cleared only at the next step, so the
        // source's reference stays valid through the pass.
        recorder.Append(LinkDirection::Received, chunk);
        OneChunk source(chunk);
        live.Pass(source);
    }
    QVERIFY(recorder.Stop());
    if (stats != nullptr) {
        *stats = sim.Stats();
    }
}

void tst_LinkReplay::replayDecodesAsLive()
{
    ReceivePath live;
    const std::string path = m_dir.filePath("live.tlr").toStdString();
    RecordLive(live, path);
    QVERIFY(live.effects.events.size() > 10000);

    auto record = std::make_shared<LinkRecord>();
    std::string error;
    QVERIFY2(ReadLinkRecordFile(path, *record, &error), error.c_str());
    QVERIFY(record->complete);
    LinkReplaySource source(record);
    // At the fastest speed, the loop keeps passing until the source has delivered every chunk.
    source.SetSpeed(ReplaySpeed::Fastest);
    ReceivePath replay;
    while (!source.Finished()) {
        replay.Pass(source);
    }
    QCOMPARE(replay.effects.events.size(), live.effects.events.size());
    // The events must match in content and order, and so must the dumps, the sampled telemetry and
    // the wave sample index.
    QVERIFY(replay.effects.events == live.effects.events);
    QCOMPARE(replay.state->pending.Rx1Text, live.state->pending.Rx1Text);
    QCOMPARE(replay.state->pending.Rx2Text, live.state->pending.Rx2Text);
    QCOMPARE(replay.state->telemetry.ANGLE_X, live.state->telemetry.ANGLE_X);
    QCOMPARE(replay.state->telemetry.MOTO_PWM_4, live.state->telemetry.MOTO_PWM_4);
    QCOMPARE(replay.state->WaveSampleIndex, live.state->WaveSampleIndex);
}

void tst_LinkReplay::healthCountsWhatTheSimulatorSent()
{
    ReceivePath live;
    fcsim::SimStats stats;
    RecordLive(live, m_dir.filePath("health.tlr").toStdString(), &stats);
    const LinkHealth& health = live.assembler.Health();
    uint64_t badSums = 0;
    // For each code, the assembler must count as bad exactly the bad sums sent, and as frames the
    // rest of what was sent.
    for (int code = 0; code < 256; ++code) {
        QCOMPARE(health.badSums[size_t(code)], stats.badSumsSent[size_t(code)]);
        QCOMPARE(health.frames[size_t(code)], stats.framesSent[size_t(code)] - stats.badSumsSent[size_t(code)]);
        badSums += stats.badSumsSent[size_t(code)];
    }
    QVERIFY(badSums > 10);
    QCOMPARE(health.receivedBytes, stats.bytesSent);
    // Noise and the frames given up are every byte that no frame carried.
    QVERIFY(health.rejectedBytes >= stats.noiseBytes);
    QVERIFY(health.rejectedBytes > 0);
}

void tst_LinkReplay::damagedRecordPlaysWhatPrecedesTheDamage()
{
    ReceivePath live;
    const std::string path = m_dir.filePath("damaged.tlr").toStdString();
    RecordLive(live, path, nullptr, 20, 5);  // about a dozen blocks
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Flips bit 0x10 of the byte in the middle of the file.
    const qsizetype middle = bytes.size() / 2;
    bytes[middle] = char(bytes[middle] ^ 0x10);
    file.seek(0);
    file.write(bytes);
    file.close();

    auto record = std::make_shared<LinkRecord>();
    std::string error;
    QVERIFY(ReadLinkRecordFile(path, *record, &error));
    // Reading still succeeds but marks the record incomplete. It stops at or before the flipped
    // byte, no more than four blocks plus 64 bytes earlier, and problem names the stop offset.
    QVERIFY(!record->complete);
    QVERIFY(record->stopOffset <= uint64_t(middle));
    QVERIFY(record->stopOffset + 4 * LinkRecorder::kBlockBytes + 64 > uint64_t(middle));
    QVERIFY(record->chunks.size() > 100);
    QVERIFY(record->problem.find(std::to_string(record->stopOffset)) != std::string::npos);
    // What precedes the damage is the start of the live stream, byte for byte.
    LinkReplaySource source(record);
    source.SetSpeed(ReplaySpeed::Fastest);
    ReceivePath replay;
    while (!source.Finished()) {
        replay.Pass(source);
    }
    QVERIFY(!replay.effects.events.empty());
    QVERIFY(replay.effects.events.size() < live.effects.events.size());
    // All replay events except the last must match the start of the live list; the last one is
    // left out of the comparison.
    QVERIFY(std::equal(replay.effects.events.begin(), replay.effects.events.end() - 1, live.effects.events.begin()));
}

QTEST_GUILESS_MAIN(tst_LinkReplay)
#include "tst_link_replay.moc"
