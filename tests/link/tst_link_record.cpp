/*
 * Checks link records and their replay. LinkRecorder, given a microsecond clock, writes each
 * non-empty chunk received or sent, and each marker, with its time since Start into blocks of
 * entries after a file header, and flushes them periodically on a writer of its own.
 * ParseLinkRecord and ReadLinkRecordFile rebuild a LinkRecord: chunk times and directions, all
 * chunk bytes in one buffer, and markers indexed by the chunk that follows them. On damage they
 * keep the chunks before the bad block and set stopOffset to that block. LinkReplaySource plays
 * only the received chunks of a shared record, paced by the wall time passed to Advance.
 */
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "../blocking_pipe.h"
#include "../file_faults.h"
#include "../thread_gate.h"
#include "link/link_record.h"
#include "link/link_replay_source.h"

using namespace telsoren::link;

namespace {

std::span<const uint8_t> Bytes(const QByteArray& a)
{
    // The view is valid only while the array lives, so a temporary array passed in lasts just for
    // the call it is built for.
    return {reinterpret_cast<const uint8_t*>(a.data()), size_t(a.size())};
}

QByteArray ChunkBytes(const LinkRecord& r, size_t k)
{
    const LinkRecordChunk& c = r.chunks[k];
    // A chunk is an offset and a size into the record's single byte buffer.
    return QByteArray(reinterpret_cast<const char*>(r.bytes.data() + c.offset), c.size);
}

// A file of three blocks: two chunks each, received and sent alternating, times 0..50 ms.
std::vector<uint8_t> ThreeBlockFile()
{
    // Each chunk's bytes all equal block * 2 + k, so chunk n holds ten bytes of value n; received
    // chunks sit at 0, 20 and 40 ms, and sent chunks at 10, 30 and 50 ms.
    std::vector<uint8_t> file = LinkRecordHeader();
    uint64_t t = 0;
    for (int block = 0; block < 3; ++block) {
        std::vector<uint8_t> entries;
        for (int k = 0; k < 2; ++k) {
            const std::vector<uint8_t> bytes(10, static_cast<uint8_t>(block * 2 + k));
            AppendLinkEntry(entries, t, k == 0 ? LinkDirection::Received : LinkDirection::Sent, bytes);
            t += 10000;
        }
        AppendLinkBlock(file, entries);
    }
    return file;
}

// The size of each block ThreeBlockFile writes is its header plus two entries, each an entry
// header and ten bytes. Block b therefore starts at kLinkRecordHeaderSize + b * kBlockBytes.
constexpr size_t kBlockBytes = kLinkBlockHeaderSize + 2 * (kLinkRecordEntryHeaderSize + 10);

}  // namespace

class tst_LinkRecord : public QObject {
    Q_OBJECT
private slots:
    void init();
    void recorderRoundTrip();
    void markersComeBackFromARecord();
    void olderAndNewerEntries_data();
    void olderAndNewerEntries();
    void replayStopsAtAMarkerUntilItIsTaken_data();
    void replayStopsAtAMarkerUntilItIsTaken();
    void flushedWhileRecording();
    void largeChunkSplitIntoReadableBlocks();
    void writeFailureStopsRecorder();
    void startRefusesWhatIsNotARegularFile_data();
    void startRefusesWhatIsNotARegularFile();
    void stopReturnsWhileTheWriterIsHeld();
    void damage_data();
    void damage();
    void notARecord_data();
    void notARecord();
    void readHoldsTheBytesOnce();
    void readRefusals_data();
    void readRefusals();
    void readCancelled();
    void replayTiming_data();
    void replayTiming();
    void replayPauseAndSeek();
    void replayFastestTakesBites();

private:
    QTemporaryDir m_dir;
    std::atomic<uint64_t> m_now{0};
};

// The fake clock starts at one second for every test, so small recorded times show that they count
// from Start, not from the clock's zero.
void tst_LinkRecord::init() { m_now = 1'000'000; }

void tst_LinkRecord::recorderRoundTrip()
{
    LinkRecorder recorder([this] { return m_now.load(); });
    const std::string path = m_dir.filePath("a.tlr").toStdString();
    std::string error;
    QVERIFY(recorder.Start(path, &error));
    recorder.Append(LinkDirection::Received, Bytes("\xAA\xAA\x01"));
    m_now += 1500;
    recorder.Append(LinkDirection::Sent, Bytes("hello"));
    m_now += 20000;
    recorder.Append(LinkDirection::Received, Bytes(QByteArray(3000, 'x')));
    recorder.Append(LinkDirection::Received, {});  // nothing to record
    QVERIFY(recorder.Stop(&error));
    recorder.Append(LinkDirection::Received, Bytes("late"));  // after the stop: ignored

    LinkRecord r;
    QVERIFY2(ReadLinkRecordFile(path, r, &error), error.c_str());
    QVERIFY(r.complete);
    QCOMPARE(r.chunks.size(), size_t(3));
    // The clock stood at 1,000,000 at Start and at the first chunk, so that chunk's time is 0;
    // adding 1500 gives 1500, and 20000 more gives 21500.
    QCOMPARE(r.chunks[0].timeUs, uint64_t(0));
    QCOMPARE(r.chunks[1].timeUs, uint64_t(1500));
    QCOMPARE(r.chunks[2].timeUs, uint64_t(21500));
    QCOMPARE(r.chunks[1].direction, LinkDirection::Sent);
    QCOMPARE(ChunkBytes(r, 0), QByteArray("\xAA\xAA\x01"));
    QCOMPARE(ChunkBytes(r, 1), QByteArray("hello"));
    QCOMPARE(ChunkBytes(r, 2), QByteArray(3000, 'x'));
    // Only received bytes count here: 3 + 3000, without the 5 bytes sent.
    QCOMPARE(r.ReceivedBytes(), uint64_t(3003));
    // A complete record's stopOffset is the file's full length.
    QCOMPARE(r.stopOffset, uint64_t(QFileInfo(QString::fromStdString(path)).size()));
}

void tst_LinkRecord::flushedWhileRecording()
{
    // A program that dies while recording keeps all but the last flush interval.
    LinkRecorder recorder;
    const std::string path = m_dir.filePath("b.tlr").toStdString();
    QVERIFY(recorder.Start(path, nullptr));
    recorder.Append(LinkDirection::Received, Bytes("abc"));
    LinkRecord r;
    // No Stop is called, so the chunk can only reach the disk by a periodic flush; once it does,
    // the file already parses as complete.
    QTRY_VERIFY_WITH_TIMEOUT(ReadLinkRecordFile(path, r, nullptr) && r.chunks.size() == 1, 5000);
    QVERIFY(r.complete);
    QCOMPARE(ChunkBytes(r, 0), QByteArray("abc"));
}

void tst_LinkRecord::largeChunkSplitIntoReadableBlocks()
{
    LinkRecorder recorder([this] { return m_now.load(); });
    const std::string path = m_dir.filePath("c.tlr").toStdString();
    QVERIFY(recorder.Start(path, nullptr));
    // This chunk is 12345 bytes past a block's payload limit, so it must span blocks. Setting each
    // byte to k * 7 ties its value to its place, so a wrongly joined split would show.
    QByteArray big(int(kLinkBlockMaxPayload) + 12345, '\0');
    for (int k = 0; k < big.size(); ++k) {
        big[k] = char(k * 7);
    }
    recorder.Append(LinkDirection::Received, Bytes(big));
    QVERIFY(recorder.Stop());
    LinkRecord r;
    QVERIFY(ReadLinkRecordFile(path, r, nullptr));
    QVERIFY(r.complete);
    // The pieces read back as the original length and bytes; how many chunks they become is not
    // checked.
    QCOMPARE(r.ReceivedBytes(), uint64_t(big.size()));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.bytes.data()), qsizetype(r.bytes.size())), big);
}

// The disk fills up while recording: the writer stops, what was written stays, and the reason is the
// failed write's own (not an errno left by whatever ran after it).
void tst_LinkRecord::writeFailureStopsRecorder()
{
    LinkRecorder recorder;
    const std::string path = m_dir.filePath("full.tlr").toStdString();
    std::string error;
    QVERIFY(recorder.Start(path, &error));
    {
        // While full lives, no file of this process can grow past 64 bytes. Its scope ends before
        // Stop, so the limit is restored by the time the error is read.
        telsoren::testing::FullDisk full(64);
        QVERIFY(full.Ok());
        recorder.Append(LinkDirection::Received, std::vector<uint8_t>(1000, 0x55));
        // The failure shows up on the recorder's writer some time after Append, so the check
        // polls.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.Failed(), 5000);
    }
    QVERIFY(!recorder.IsRecording());
    // Stop after a failure returns false and hands back the failure's reason.
    QVERIFY(!recorder.Stop(&error));
    QVERIFY2(QString::fromStdString(error).contains(QString::fromLocal8Bit(std::strerror(EFBIG))), error.c_str());
}

void tst_LinkRecord::startRefusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Each row expects an error naming its case; a link has a reason of its own, while a FIFO and
    // a folder share one.
    QTest::addRow("link to a file elsewhere") << "link" << QStringLiteral("符号链接");
    QTest::addRow("FIFO: would block") << "fifo" << QStringLiteral("不是普通文件");
    QTest::addRow("folder") << "folder" << QStringLiteral("不是普通文件");
}

// A record name planted as a link must not truncate the file it points to; a FIFO must not block.
void tst_LinkRecord::startRefusesWhatIsNotARegularFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("precious.bin");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString path = m_dir.filePath("planted-" + kind + ".tlr");
    if (kind == "link") {
        QVERIFY(QFile::link(target, path));
    } else if (kind == "fifo") {
        QVERIFY(telsoren::testing::MakeFifo(path));
    } else {
        QVERIFY(QDir().mkpath(path));
    }
    LinkRecorder recorder;
    std::string error;
    QVERIFY(!recorder.Start(path.toStdString(), &error));
    QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
    QVERIFY(!recorder.IsRecording());
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file behind the planted name is read back to show that Start neither truncated it nor
    // wrote into it.
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

void tst_LinkRecord::stopReturnsWhileTheWriterIsHeld()
{
    LinkRecorder recorder([this] { return m_now.load(); });
    telsoren::testing::ThreadGate disk;
    // The hook runs on the recorder's disk write; holding the gate there parks the first
    // recording's write until disk.Release().
    recorder.SetWriteHook([&disk] { disk.Hold(); });
    const std::string first = m_dir.filePath("held.tlr").toStdString();
    const std::string second = m_dir.filePath("next.tlr").toStdString();
    QVERIFY(recorder.Start(first, nullptr));
    recorder.Append(LinkDirection::Received, Bytes("in flight"));
    QTRY_VERIFY(disk.Holding());  // the periodic write of the first chunk is on its way to the disk
    m_now += 100;
    // This chunk arrives after the held write began, so it is still waiting to be written when the
    // stop comes.
    recorder.Append(LinkDirection::Sent, Bytes("pending"));

    struct Outcome {
        std::atomic<int> calls{0};
        std::atomic<bool> ok{false};
    } outcome;
    // StopAsync returns at once and the recording is no longer live, yet the callback waits until
    // the held write and the rest of the file are done.
    recorder.StopAsync([&outcome](bool ok, const std::string&) {
        outcome.ok = ok;
        ++outcome.calls;
    });
    QVERIFY(disk.Holding());
    QVERIFY(!recorder.IsRecording());
    QCOMPARE(outcome.calls.load(), 0);

    // A new recording runs while the last one still waits for the disk, and neither touches the other.
    recorder.SetWriteHook({});
    // The hook was cleared just before, so this recording's writes pass straight through, and its
    // Stop completes while the first recording's write is still held.
    QVERIFY(recorder.Start(second, nullptr));
    recorder.Append(LinkDirection::Received, Bytes("next"));
    recorder.Append(LinkDirection::Received, Bytes("more"));
    QVERIFY(recorder.Stop());
    QVERIFY(disk.Holding());
    QCOMPARE(outcome.calls.load(), 0);

    disk.Release();
    // The callback runs exactly once, and only after the release.
    QTRY_COMPARE(outcome.calls.load(), 1);
    QVERIFY(outcome.ok);
    QVERIFY(!disk.TimedOut());
    // The files are read only after WaitFinished returns.
    recorder.WaitFinished();

    LinkRecord r;
    std::string error;
    QVERIFY2(ReadLinkRecordFile(first, r, &error), error.c_str());
    QVERIFY(r.complete);
    // The held chunk and the one appended after it both end up in the first file, and neither
    // reaches the second.
    QCOMPARE(r.chunks.size(), size_t(2));
    QCOMPARE(ChunkBytes(r, 0), QByteArray("in flight"));
    QCOMPARE(ChunkBytes(r, 1), QByteArray("pending"));
    QVERIFY2(ReadLinkRecordFile(second, r, &error), error.c_str());
    QVERIFY(r.complete);
    QCOMPARE(r.chunks.size(), size_t(2));
    QCOMPARE(ChunkBytes(r, 0), QByteArray("next"));
    QCOMPARE(ChunkBytes(r, 1), QByteArray("more"));
}

void tst_LinkRecord::damage_data()
{
    QTest::addColumn<int>("cutAt");       // file length kept, -1 for all
    QTest::addColumn<int>("flipAt");      // byte whose bit 0 flips, -1 for none
    QTest::addColumn<int>("chunksKept");  // chunks read before the damage
    QTest::addColumn<int>("stopOffset");

    // These are the offsets of the second and third blocks: the header, then kBlockBytes for each
    // block before.
    const int second = int(kLinkRecordHeaderSize + kBlockBytes);
    const int third = second + int(kBlockBytes);
    // An intact file keeps all six chunks and stops at its end, where a fourth block would start.
    QTest::addRow("whole") << -1 << -1 << 6 << third + int(kBlockBytes);
    // One flipped bit in the second block's data throws out that whole block and everything after
    // it. The first block's two chunks stay, and stopOffset points at the second block's start.
    QTest::addRow("bit flipped in the second block's data") << -1 << second + 40 << 2 << second;
    // Damage in a block's header (the rows touch bytes 0, 6 and 8 of a block) likewise drops that
    // block and every later one.
    QTest::addRow("second block's crc damaged") << -1 << second + 8 << 2 << second;
    QTest::addRow("second block's magic damaged") << -1 << second << 2 << second;
    QTest::addRow("third block's size damaged") << -1 << third + 6 << 4 << third;
    // A cut drops the block it falls in; the whole blocks before it stay.
    QTest::addRow("cut inside the third block") << third + 20 << -1 << 4 << third;
    QTest::addRow("cut inside the second block's header") << second + 5 << -1 << 2 << second;
}

void tst_LinkRecord::damage()
{
    QFETCH(int, cutAt);
    QFETCH(int, flipAt);
    QFETCH(int, chunksKept);
    QFETCH(int, stopOffset);
    std::vector<uint8_t> file = ThreeBlockFile();
    if (cutAt >= 0) {
        file.resize(size_t(cutAt));
    }
    if (flipAt >= 0) {
        file[size_t(flipAt)] ^= 1;
    }
    LinkRecord r;
    std::string error;
    QVERIFY(ParseLinkRecord(file, r, &error));
    QCOMPARE(int(r.chunks.size()), chunksKept);
    // Any damage leaves complete false, yet ParseLinkRecord still returns true with what came
    // before the damage.
    QCOMPARE(r.complete, cutAt < 0 && flipAt < 0);
    QCOMPARE(int(r.stopOffset), stopOffset);
    if (!r.complete) {
        // The problem text names the byte offset where reading stopped.
        QVERIFY(r.problem.find(std::to_string(stopOffset)) != std::string::npos);
    }
    for (size_t k = 0; k < r.chunks.size(); ++k) {
        // Chunk k holds ten bytes of value k, so the kept chunks must be the first ones, in order.
        QCOMPARE(ChunkBytes(r, k), QByteArray(10, char(k)));
    }
}

void tst_LinkRecord::notARecord_data()
{
    QTest::addColumn<QByteArray>("file");
    QByteArray versionNext(reinterpret_cast<const char*>(LinkRecordHeader().data()), int(kLinkRecordHeaderSize));
    // Byte 8 of the header holds the version; one past kLinkRecordVersion must be refused.
    versionNext[8] = char(kLinkRecordVersion + 1);
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("short header") << QByteArray("TSLNKREC");
    QTest::addRow("other magic") << QByteArray("TSLNKRE!\x01\0\0\0\0\0\0\0", 16);
    QTest::addRow("newer version") << versionNext;
}

void tst_LinkRecord::notARecord()
{
    QFETCH(QByteArray, file);
    LinkRecord r;
    std::string error;
    // When there is no valid header, Parse returns false with a reason and keeps no chunk, unlike
    // damage that follows a good header.
    QVERIFY(!ParseLinkRecord(Bytes(file), r, &error));
    QVERIFY(!error.empty());
    QVERIFY(r.chunks.empty());
}

// A record is held whole while it plays, so it must cost about its size, not the twice that a growing
// vector passes through.
void tst_LinkRecord::readHoldsTheBytesOnce()
{
    std::vector<uint8_t> file = LinkRecordHeader();
    for (int block = 0; block < 100; ++block) {
        std::vector<uint8_t> entries;
        AppendLinkEntry(entries, uint64_t(block) * 1000, LinkDirection::Received,
                        std::vector<uint8_t>(1000, uint8_t(block)));
        AppendLinkBlock(file, entries);
    }
    const std::string path = m_dir.filePath("hundred.tlr").toStdString();
    QFile out(QString::fromStdString(path));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
    out.close();
    LinkRecord r;
    std::string error;
    QVERIFY2(ReadLinkRecordFile(path, r, &error), error.c_str());
    QCOMPARE(r.bytes.size(), size_t(100'000));
    // The check holds only if the byte buffer never grew past the file's size, which a vector
    // enlarged step by step can do.
    QVERIFY2(r.bytes.capacity() <= file.size(), qPrintable(QString::number(r.bytes.capacity())));
}

// What is refused before a byte is read, at once and with a reason.
void tst_LinkRecord::readRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addRow("a pipe") << "pipe" << QStringLiteral("不是普通文件");
    QTest::addRow("a folder") << "folder" << QStringLiteral("不是普通文件");
    QTest::addRow("larger than the limit") << "large" << QStringLiteral("记录太大");
    QTest::addRow("missing") << "missing" << QStringLiteral("无法打开");
}

void tst_LinkRecord::readRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(kind + ".tlr");
    std::unique_ptr<telsoren::testing::BlockingPipe> pipe;
    // This is the default memory limit; the large row lowers it to one byte less than its file.
    uint64_t limit = LinkRecordMemoryLimit();
    if (kind == "pipe") {
        pipe = std::make_unique<telsoren::testing::BlockingPipe>(path);
        QVERIFY(pipe->IsValid());
    } else if (kind == "folder") {
        QVERIFY(QDir(m_dir.path()).mkdir(kind + ".tlr"));
    } else if (kind == "large") {
        const std::vector<uint8_t> file = ThreeBlockFile();
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(file.data()), qint64(file.size()));
        limit = file.size() - 1;
    }
    LinkRecord r;
    std::string error;
    // The fourth argument is left empty; the fifth is the limit.
    QVERIFY(!ReadLinkRecordFile(path.toStdString(), r, &error, {}, limit));
    QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
    QVERIFY(r.chunks.empty());
}

void tst_LinkRecord::readCancelled()
{
    const std::vector<uint8_t> file = ThreeBlockFile();
    size_t at = 0;
    int calls = 0;
    LinkRecord r;
    std::string error;
    // ReadLinkRecord pulls bytes through the first callback, which serves the file from memory and
    // returns how many bytes it gave, or 0 at the end.
    const bool ok = ReadLinkRecord(
        [&](uint8_t* dest, size_t n) {
            const size_t take = std::min(n, file.size() - at);
            std::memcpy(dest, file.data() + at, take);
            at += take;
            return take;
        },
        r, &error, [&](uint64_t) { return ++calls < 2; });
    QVERIFY(!ok);
    // There are exactly two calls: the read stops at the first false without asking again, before
    // the end of the file.
    QCOMPARE(calls, 2);
    QVERIFY(at < file.size());
    QVERIFY(!error.empty());
    // A cancelled read keeps nothing, not even chunks already parsed.
    QVERIFY(r.chunks.empty() && r.bytes.empty());
}

void tst_LinkRecord::replayTiming_data()
{
    QTest::addColumn<int>("speed");
    QTest::addColumn<QList<int>>("wallMs");   // wall time before each pass
    QTest::addColumn<QList<int>>("perPass");  // bytes each pass reads
    // Received chunks of 10 bytes at 0, 20 and 40 ms (the sent ones between are never played).
    QTest::addRow("as recorded") << int(ReplaySpeed::Normal) << QList<int>{0, 15, 10, 30} << QList<int>{10, 0, 10, 10};
    // At ten times speed each wall millisecond is ten of the record, so the passes reach 0, 20, 40
    // and 90 ms, and the three chunks come in the first three passes.
    QTest::addRow("ten times") << int(ReplaySpeed::Ten) << QList<int>{0, 2, 2, 5} << QList<int>{10, 10, 10, 0};
    // Fastest plays everything at once: all 30 bytes come in the first pass.
    QTest::addRow("fastest") << int(ReplaySpeed::Fastest) << QList<int>{0, 0} << QList<int>{30, 0};
}

void tst_LinkRecord::replayTiming()
{
    QFETCH(int, speed);
    QFETCH(QList<int>, wallMs);
    QFETCH(QList<int>, perPass);
    auto record = std::make_shared<LinkRecord>();
    QVERIFY(ParseLinkRecord(ThreeBlockFile(), *record, nullptr));
    LinkReplaySource source(record);
    source.SetSpeed(static_cast<ReplaySpeed>(speed));
    QByteArray played;
    for (int k = 0; k < wallMs.size(); ++k) {
        // Advance takes the wall time since the last pass. In the as-recorded row, 0, 15, 10 and
        // 30 ms add up to 0, 15, 25 and 55 ms, so the chunk at 20 ms waits for the third pass.
        source.Advance(uint64_t(wallMs[k]) * 1000);
        const int waiting = source.BytesWaiting();
        QCOMPARE(waiting, perPass[k]);
        QByteArray buffer(waiting, '\0');
        // Read hands over exactly what BytesWaiting announced.
        QCOMPARE(source.Read(reinterpret_cast<uint8_t*>(buffer.data()), waiting), waiting);
        played += buffer;
    }
    // Only received chunks play, those of values 0, 2 and 4; the sent chunks 1, 3 and 5 never do.
    QCOMPARE(played, QByteArray(10, 0) + QByteArray(10, 2) + QByteArray(10, 4));
    QVERIFY(source.Finished());
    QCOMPARE(source.PositionUs(), source.DurationUs());
}

void tst_LinkRecord::replayPauseAndSeek()
{
    auto record = std::make_shared<LinkRecord>();
    QVERIFY(ParseLinkRecord(ThreeBlockFile(), *record, nullptr));
    LinkReplaySource source(record);
    source.SetPaused(true);
    // While paused, Advance moves nothing: no bytes are due and the position stays 0.
    source.Advance(100000);
    QCOMPARE(source.BytesWaiting(), 0);
    QCOMPARE(source.PositionUs(), uint64_t(0));
    source.SetPaused(false);
    source.Seek(30000);  // past the second received chunk: the next one is at 40 ms
    QCOMPARE(source.BytesWaiting(), 0);
    // Ten ms from the 30 ms seek point reaches the chunk at 40 ms, whose bytes are all 4.
    source.Advance(10000);
    QCOMPARE(source.BytesWaiting(), 10);
    uint8_t buffer[16];
    QCOMPARE(source.Read(buffer, 16), 10);
    QCOMPARE(buffer[0], uint8_t(4));
    // Seeking back clears Finished and makes the chunk at 0 due at once, without an Advance.
    source.Seek(0);
    QVERIFY(!source.Finished());
    QCOMPARE(source.BytesWaiting(), 10);
}

void tst_LinkRecord::replayFastestTakesBites()
{
    auto record = std::make_shared<LinkRecord>();
    std::vector<uint8_t> entries;
    const std::vector<uint8_t> chunk(100000, 0x55);
    for (int k = 0; k < 10; ++k) {
        // Ten received chunks of 100000 bytes each, 20 ms apart, all go into one block.
        AppendLinkEntry(entries, uint64_t(k) * 20000, LinkDirection::Received, chunk);
    }
    std::vector<uint8_t> file = LinkRecordHeader();
    AppendLinkBlock(file, entries);
    QVERIFY(ParseLinkRecord(file, *record, nullptr));
    LinkReplaySource source(record);
    source.SetSpeed(ReplaySpeed::Fastest);
    std::vector<uint8_t> buffer(LinkReplaySource::kFastestBite);
    uint64_t total = 0;
    int passes = 0;
    while (!source.Finished()) {
        const int waiting = source.BytesWaiting();
        // Fastest never offers more than kFastestBite bytes in a pass, nor zero before the end.
        QVERIFY(waiting > 0 && waiting <= LinkReplaySource::kFastestBite);
        total += uint64_t(source.Read(buffer.data(), waiting));
        ++passes;
    }
    QCOMPARE(total, uint64_t(1000000));
    // Bites cross chunk boundaries: the pass count is the total divided by the bite size and
    // rounded up, not a count taken per chunk.
    QCOMPARE(passes, (1000000 + LinkReplaySource::kFastestBite - 1) / LinkReplaySource::kFastestBite);
}

void tst_LinkRecord::markersComeBackFromARecord()
{
    uint64_t now = 1000;
    // The clock stands at 1000 at Start and at 1030 when the markers are appended, so their time
    // is 30.
    LinkRecorder recorder([&now] { return now; });
    const std::string path = m_dir.filePath("markers.tlr").toStdString();
    QVERIFY(recorder.Start(path, nullptr));
    now += 10;
    recorder.Append(LinkDirection::Received, Bytes("first"));
    now += 20;
    recorder.AppendMarker(1, "组1 成功 1/2/3");
    // A marker may carry no text.
    recorder.AppendMarker(10, "");
    now += 30;
    recorder.Append(LinkDirection::Received, Bytes("second"));
    QVERIFY(recorder.Stop());
    LinkRecord r;
    std::string error;
    QVERIFY2(ReadLinkRecordFile(path, r, &error), error.c_str());
    QVERIFY(r.complete);
    QCOMPARE(r.chunks.size(), size_t(2));
    QCOMPARE(ChunkBytes(r, 1), QByteArray("second"));
    QCOMPARE(r.markers.size(), size_t(2));
    QCOMPARE(r.markers[0].timeUs, uint64_t(30));
    // A marker's chunkIndex is the index of the chunk recorded after it; here that is "second",
    // chunk 1.
    QCOMPARE(r.markers[0].chunkIndex, size_t(1));
    QCOMPARE(int(r.markers[0].kind), 1);
    QCOMPARE(QString::fromStdString(r.markers[0].text), QStringLiteral("组1 成功 1/2/3"));
    QCOMPARE(int(r.markers[1].kind), 10);
    QVERIFY(r.markers[1].text.empty());
}

// Records written before markers existed (version 1) read as they always did, a version 1 entry of a type
// it never had is damage as it always was, and from version 2 on a type the reader does not know is passed.
void tst_LinkRecord::olderAndNewerEntries_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("middleType");  // -1: no middle entry
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("markers");
    QTest::addColumn<bool>("complete");
    QTest::addRow("version 1 without markers") << 1 << -1 << 4 << 0 << true;
    // In version 1 a middle entry of type 2 is damage, so the second block is dropped and only the
    // first block's two chunks remain.
    QTest::addRow("version 1 with a type it does not know") << 1 << 2 << 2 << 0 << false;
    // From version 2 on, type 2 is a marker: the file holds all four chunks plus one marker.
    QTest::addRow("version 2 marker") << 2 << 2 << 4 << 1 << true;
    // An unknown type 77 is skipped without costing its block.
    QTest::addRow("version 2 type of a later version") << 2 << 77 << 4 << 0 << true;
}

void tst_LinkRecord::olderAndNewerEntries()
{
    QFETCH(int, version);
    QFETCH(int, middleType);
    QFETCH(int, chunks);
    QFETCH(int, markers);
    QFETCH(bool, complete);
    std::vector<uint8_t> file = LinkRecordHeader(uint32_t(version));
    for (int block = 0; block < 2; ++block) {
        std::vector<uint8_t> entries;
        AppendLinkEntry(entries, uint64_t(block) * 100, LinkDirection::Received, Bytes("in"));
        if (block == 1 && middleType >= 0) {
            const size_t at = entries.size();
            // Byte 8 of an entry holds its type, so the marker entry is written and then retyped
            // in place.
            AppendLinkMarkerEntry(entries, uint64_t(block) * 100 + 5, 3, "x");
            entries[at + 8] = uint8_t(middleType);
        }
        AppendLinkEntry(entries, uint64_t(block) * 100 + 10, LinkDirection::Sent, Bytes("out"));
        AppendLinkBlock(file, entries);
    }
    LinkRecord r;
    std::string error;
    QVERIFY2(ParseLinkRecord(file, r, &error), error.c_str());
    QCOMPARE(int(r.chunks.size()), chunks);
    QCOMPARE(int(r.markers.size()), markers);
    QCOMPARE(r.complete, complete);
    if (markers > 0) {
        // The marker sits between chunk 2, block 1's "in", and chunk 3, so it points at chunk 3.
        QCOMPARE(r.markers[0].chunkIndex, size_t(3));
        QCOMPARE(int(r.markers[0].kind), 3);
    }
}

void tst_LinkRecord::replayStopsAtAMarkerUntilItIsTaken_data()
{
    QTest::addColumn<bool>("stopAtMarkers");
    QTest::addRow("stopping") << true;
    QTest::addRow("not asked to stop") << false;
}

void tst_LinkRecord::replayStopsAtAMarkerUntilItIsTaken()
{
    QFETCH(bool, stopAtMarkers);
    std::vector<uint8_t> file = LinkRecordHeader();
    std::vector<uint8_t> entries;
    // The timeline, in microseconds: received ab at 0, sent zz at 1, marker 5 at 2, received cd at
    // 3, marker 6 at 4.
    AppendLinkEntry(entries, 0, LinkDirection::Received, Bytes("ab"));
    AppendLinkEntry(entries, 1, LinkDirection::Sent, Bytes("zz"));
    AppendLinkMarkerEntry(entries, 2, 5, "");
    AppendLinkEntry(entries, 3, LinkDirection::Received, Bytes("cd"));
    AppendLinkMarkerEntry(entries, 4, 6, "end");
    AppendLinkBlock(file, entries);
    auto record = std::make_shared<LinkRecord>();
    QVERIFY(ParseLinkRecord(file, *record, nullptr));
    LinkReplaySource source(record);
    source.SetSpeed(ReplaySpeed::Fastest);
    source.SetStopAtMarkers(stopAtMarkers);
    uint8_t buffer[16] = {};
    if (stopAtMarkers) {
        QCOMPARE(source.BytesWaiting(), 2);
        QCOMPARE(source.Read(buffer, 16), 2);
        // With stopping on, play halts at the marker, and Read returns 0 until TakeDueMarker takes
        // it.
        QCOMPARE(source.Read(buffer, 16), 0);
        const LinkRecordMarker* first = source.TakeDueMarker();
        QVERIFY(first != nullptr);
        QCOMPARE(int(first->kind), 5);
        // Each marker is handed out only once.
        QVERIFY(source.TakeDueMarker() == nullptr);
        QCOMPARE(source.Read(buffer, 16), 2);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer), 2), QByteArray("cd"));
    } else {
        // Without stopping, both received chunks come in one Read, and marker 5 is still due
        // afterwards.
        QCOMPARE(source.Read(buffer, 16), 4);
        QCOMPARE(int(source.TakeDueMarker()->kind), 5);
    }
    QVERIFY(source.Finished());
    // The last marker follows the last chunk, so it becomes due once play has finished.
    QCOMPARE(int(source.TakeDueMarker()->kind), 6);
    QVERIFY(source.TakeDueMarker() == nullptr);
    // Played again from the start, the markers come again.
    source.Seek(0);
    // After Seek(0) the markers are due again, and with stopping on, play halts at marker 5 once
    // more.
    QCOMPARE(source.Read(buffer, 16), stopAtMarkers ? 2 : 4);
    QCOMPARE(int(source.TakeDueMarker()->kind), 5);
}

QTEST_GUILESS_MAIN(tst_LinkRecord)
#include "tst_link_record.moc"
