/*
 * Tests the chart file format and the background ChartFileJob that saves and reads it. The cases
 * cover round trips, damaged bytes, the allowed x range, progress and cancelling, and reads fed in
 * pieces or ending early. They also cover the job's handling of a shrinking file, a large file and
 * a named pipe. Before each test, init refills every channel; Encode gathers WriteChartFile's
 * output in memory, and Parse, ReadChartFile and the job read it back. RunRead turns the job's
 * finishing callback into a future so a test can wait with a time limit. Where a damage case must
 * reach a check behind the trailing checksum, PutCrc recomputes it.
 */
#ifdef __linux__
#include <sys/mman.h>
#include <sys/vfs.h>
#endif

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <string>

#include "../../blocking_pipe.h"
#include "platform/crc32.h"
#include "views/waveform/chart_file.h"
#include "views/waveform/chart_file_job.h"

using namespace telsoren::views;

class tst_ChartFile : public QObject {
    Q_OBJECT

private:
    std::array<WaveSeries, kWaveChannels> m_series;
    std::array<ChartChannelInfo, kWaveChannels> m_infos;
    // Look values that the round trip and the job tests expect to get back unchanged.
    ChartLooks m_looks{0x00112233, false, 3, true};

    std::string Encode() const
    {
        std::array<const WaveSeries*, kWaveChannels> series{};
        for (int k = 0; k < kWaveChannels; ++k) {
            series[k] = &m_series[k];
        }
        std::string bytes;
        // Every chunk the writer hands over is appended in order, so bytes ends up as the whole
        // file.
        const bool ok = WriteChartFile(m_looks, m_infos, series, [&bytes](const char* data, size_t size) {
            bytes.append(data, size);
            return true;
        });
        // A failed write gives an empty string, which callers see as an empty file.
        return ok ? bytes : std::string();
    }

    static ChartReadError Parse(const std::string& bytes, ChartDocument& doc)
    {
        return ParseChartFile(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), doc);
    }

    // Adds an hour-like channel, so that a read takes several chunks of the file.
    void AddLongChannel()
    {
        // The values run up to 299,999, so channel 3's points alone take most of the file.
        for (int i = 0; i < 300'000; ++i) {
            m_series[3].Append(i + 1, float(i));
        }
    }

    // Runs a read job on path to its end; the result, or none when it did not end in time.
    static std::shared_ptr<ChartFileJob::Result> RunRead(const QString& path, ChartFileJob::Progress progress = {})
    {
        // The promise is shared with the callback, so it stays alive as long as the callback does,
        // even after this function returns on a timeout.
        auto promise = std::make_shared<std::promise<std::shared_ptr<ChartFileJob::Result>>>();
        auto result = promise->get_future();
        auto job = ChartFileJob::Read(path, std::move(progress),
                                      [promise](std::shared_ptr<ChartFileJob::Result> r) { promise->set_value(r); });
        // Ten seconds is the limit. A nullptr return tells the caller the job did not finish,
        // which also covers a job that blocks.
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return nullptr;
        }
        return result.get();
    }

    static void PutCrc(std::string& bytes)
    {
        const uint32_t crc =
            telsoren::platform::Crc32({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 4});
        // The checksum is stored lowest byte first over the last four bytes. A damaged field then
        // passes the checksum and meets only its own check.
        for (int i = 0; i < 4; ++i) {
            bytes[bytes.size() - 4 + i] = char((crc >> (8 * i)) & 0xFF);
        }
    }

private slots:
    void init()
    {
        for (int k = 0; k < kWaveChannels; ++k) {
            m_series[k].Clear();
            // Colours are 0x010203 times k+1, and every third channel, starting with index 0, is
            // visible.
            m_infos[k] = {k == 9 ? "ROL" : "Series" + std::to_string(k + 1), uint32_t(0x010203 * (k + 1)), k % 3 == 0};
            for (int i = 0; i < 50 * k; ++i) {
                // x starts at 1 and steps by k+1, so channel index 1 holds 1, 3, 5, and so on.
                // Channel 0 gets no points.
                m_series[k].Append(i * (k + 1) + 1, std::sin(float(i)) * float(k));
            }
        }
        // A non-ASCII title checks that multi-byte text survives, including when it is split
        // across reads.
        m_infos[4].title = "横滚角";
        // A large x and a negative zero go into the last channel.
        m_series[19].Append(2'000'000'000, -0.0f);
    }

    void roundTripKeepsEverything()
    {
        const std::string bytes = Encode();
        QVERIFY(!bytes.empty());
        auto doc = std::make_unique<ChartDocument>();
        QCOMPARE(Parse(bytes, *doc), ChartReadError::None);
        QCOMPARE(doc->looks.background, m_looks.background);
        QCOMPARE(doc->looks.legendVisible, m_looks.legendVisible);
        QCOMPARE(doc->looks.lineWidth, m_looks.lineWidth);
        QCOMPARE(doc->looks.drawAllPoints, m_looks.drawAllPoints);
        for (int k = 0; k < kWaveChannels; ++k) {
            QCOMPARE(doc->channels[k].title, m_infos[k].title);
            QCOMPARE(doc->channels[k].colour, m_infos[k].colour);
            QCOMPARE(doc->channels[k].visible, m_infos[k].visible);
            QCOMPARE(doc->series[k].Size(), m_series[k].Size());
            for (size_t i = 0; i < m_series[k].Size(); ++i) {
                QCOMPARE(doc->series[k].X(i), m_series[k].X(i));
                QCOMPARE(doc->series[k].Y(i), m_series[k].Y(i));
            }
        }
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("error");
        QTest::addRow("empty") << "empty" << int(ChartReadError::NotAChartFile);
        QTest::addRow("foreign file") << "png" << int(ChartReadError::NotAChartFile);
        QTest::addRow("only the magic") << "magic" << int(ChartReadError::Truncated);
        QTest::addRow("cut inside the header") << "cut15" << int(ChartReadError::Truncated);
        QTest::addRow("cut inside the points") << "cut-half" << int(ChartReadError::Truncated);
        QTest::addRow("last byte missing") << "cut-1" << int(ChartReadError::Truncated);
        QTest::addRow("one bit flipped in a point") << "flip" << int(ChartReadError::Damaged);
        // Only the checksum can see this one: every field still holds a value it may hold.
        QTest::addRow("lowest bit of a y value flipped") << "flip-y" << int(ChartReadError::Damaged);
        QTest::addRow("newer format") << "version" << int(ChartReadError::NewerVersion);
        QTest::addRow("line width out of range, sum fixed") << "width" << int(ChartReadError::Damaged);
        QTest::addRow("x running backwards, sum fixed") << "backwards" << int(ChartReadError::Damaged);
        QTest::addRow("huge point count") << "count" << int(ChartReadError::Truncated);
        QTest::addRow("extra bytes at the end") << "extra" << int(ChartReadError::Damaged);
    }

    void badFiles()
    {
        QFETCH(QString, damage);
        QFETCH(int, error);
        std::string bytes = Encode();
        // Channel 1 takes bytes 20..42 (no points, count at 35); channel 2's points start at 66.
        constexpr size_t kCount1 = 35;
        // Points take 8 bytes: channel 2's first x is at 66, its y at 70 and its second x at 74.
        constexpr size_t kFirstYOfChannel2 = 70;
        constexpr size_t kSecondXOfChannel2 = 74;
        if (damage == "empty") {
            bytes.clear();
        } else if (damage == "png") {
            bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0');
        } else if (damage == "magic") {
            bytes.resize(8);
        } else if (damage == "cut15") {
            bytes.resize(15);
        } else if (damage == "cut-half") {
            bytes.resize(bytes.size() / 2);
        } else if (damage == "cut-1") {
            bytes.pop_back();
        } else if (damage == "flip") {
            // The middle byte lies among the points, where only the checksum can notice.
            bytes[bytes.size() / 2] ^= 0x10;
        } else if (damage == "flip-y") {
            bytes[kFirstYOfChannel2] ^= 0x01;
        } else if (damage == "version") {
            // Byte 8 follows the eight-byte magic; 2 marks a format newer than this reader.
            bytes[8] = 2;
        } else if (damage == "width") {
            // The line width is 3 in m_looks; 9 lies outside what the reader accepts.
            bytes[17] = 9;
            PutCrc(bytes);
        } else if (damage == "backwards") {
            // Channel 2 (index 1) holds x = 1, 3, ...; make its second x smaller than its first.
            bytes.replace(kSecondXOfChannel2, 4, std::string(4, '\0'));
            // The checksum is refreshed so that only the ordering check can refuse the zeroed x,
            // which is now 0 and below the first x of 1.
            PutCrc(bytes);
        } else if (damage == "count") {
            // Byte 6 of channel index 0's eight-byte count, which is zero, becomes 0x7F and asks
            // for far more points than remain.
            bytes[kCount1 + 6] = 0x7F;
            PutCrc(bytes);
        } else if (damage == "extra") {
            // One byte is inserted before the checksum, so all fields read but bytes remain after
            // the last channel.
            bytes.insert(bytes.size() - 4, "x");
            PutCrc(bytes);
        }
        auto doc = std::make_unique<ChartDocument>();
        QCOMPARE(int(Parse(bytes, *doc)), error);
        // Every error code must have a non-empty message.
        QVERIFY(!ChartReadErrorText(ChartReadError(error)).empty());
    }

    // The recorder's sample index continues from a chart's largest x, so a chart may only hold x values a
    // recording can reach.
    void xRange_data()
    {
        QTest::addColumn<int32_t>("firstX");
        QTest::addColumn<int32_t>("lastX");
        QTest::addColumn<int>("error");
        QTest::addRow("from 0") << 0 << 5 << int(ChartReadError::None);
        // kWaveLargestX is the top of the accepted range, and the largest int lies past it.
        QTest::addRow("up to the largest a recording reaches") << 1 << kWaveLargestX << int(ChartReadError::None);
        QTest::addRow("the largest int") << 1 << std::numeric_limits<int32_t>::max() << int(ChartReadError::Damaged);
        // A single negative x is enough to refuse the file, even with a valid last x.
        QTest::addRow("below 0") << -1 << 5 << int(ChartReadError::Damaged);
        QTest::addRow("the smallest int") << std::numeric_limits<int32_t>::min() << 5 << int(ChartReadError::Damaged);
    }

    void xRange()
    {
        QFETCH(int32_t, firstX);
        QFETCH(int32_t, lastX);
        QFETCH(int, error);
        // Every channel is emptied, so channel 6's two points are the only ones and each row tests
        // just its two x values.
        for (WaveSeries& s : m_series) {
            s.Clear();
        }
        // Append accepts each of these values, so only the parser judges the range.
        QVERIFY(m_series[6].Append(firstX, 1.0f));
        QVERIFY(m_series[6].Append(lastX, 2.0f));
        auto doc = std::make_unique<ChartDocument>();
        QCOMPARE(int(Parse(Encode(), *doc)), error);
        if (error == int(ChartReadError::None)) {
            // A file that is accepted must give back its largest x unchanged.
            QCOMPARE(doc->series[6].LastX(), lastX);
        }
    }

    void progressReachesTheEndAndCancels()
    {
        for (int i = 0; i < 300'000; ++i) {
            m_series[3].Append(i + 1, float(i));
        }
        std::array<const WaveSeries*, kWaveChannels> series{};
        for (int k = 0; k < kWaveChannels; ++k) {
            series[k] = &m_series[k];
        }
        const std::string bytes = Encode();
        // ChartFileSize must predict the encoded length exactly.
        QCOMPARE(ChartFileSize(m_infos, series), uint64_t(bytes.size()));

        uint64_t last = 0, calls = 0, reportedTotal = 0;
        bool ordered = true;
        auto doc = std::make_unique<ChartDocument>();
        const auto span = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        QCOMPARE(ParseChartFile(span, *doc,
                                [&](uint64_t done, uint64_t total) {
                                    // done must never go back or pass total; a single slip clears
                                    // ordered for good.
                                    ordered = ordered && done >= last && done <= total;
                                    last = done;
                                    reportedTotal = total;
                                    ++calls;
                                    return true;
                                }),
                 ChartReadError::None);
        QVERIFY(ordered);
        // More than three reports over the 300,000-point file, the last one past half the total.
        QVERIFY(calls > 3);
        QVERIFY(last > reportedTotal / 2);

        calls = 0;
        // The callback returns true on calls 1 and 2 and false on call 3, which must end the parse
        // as Cancelled.
        QCOMPARE(ParseChartFile(span, *doc, [&](uint64_t, uint64_t) { return ++calls < 3; }),
                 ChartReadError::Cancelled);
        // Exactly three calls: no report may come after the refusal.
        QCOMPARE(calls, uint64_t(3));
    }

    // A file read in pieces of any size, which may end early (cut, or shrinking while it is read): the
    // reader's size is the one the file had when the read began.
    void readThroughChunks_data()
    {
        QTest::addColumn<int>("bite");      // most bytes one read call gives
        QTest::addColumn<int>("endsAt");    // bytes the file still has when read, -1 for all
        QTest::addColumn<int>("expected");  // ChartReadError
        const int none = int(ChartReadError::None);
        const int truncated = int(ChartReadError::Truncated);
        QTest::addRow("whole, in one-byte reads") << 1 << -1 << none;
        QTest::addRow("whole, in reads of 7 bytes") << 7 << -1 << none;
        QTest::addRow("whole, in reads of a megabyte") << (1 << 20) << -1 << none;
        QTest::addRow("ends in the header") << (1 << 20) << 15 << truncated;
        QTest::addRow("ends in a channel title") << 7 << 40 << truncated;
        // 1,500,000 bytes lies among channel 3's points, which take about 2.4 MB.
        QTest::addRow("ends among the points") << 4096 << 1'500'000 << truncated;
        QTest::addRow("ends after the first chunk") << (1 << 20) << (1 << 20) << truncated;
        // -3 leaves the file three bytes short, inside the four-byte checksum.
        QTest::addRow("ends in the checksum") << 7 << -3 << truncated;
    }

    void readThroughChunks()
    {
        QFETCH(int, bite);
        QFETCH(int, endsAt);
        QFETCH(int, expected);
        AddLongChannel();
        const std::string bytes = Encode();
        // -1 means the whole file. Other negatives count back from the end, so -3 gives size-3;
        // otherwise endsAt is the byte count.
        const size_t available = endsAt == -1 ? bytes.size() : endsAt < 0 ? bytes.size() + endsAt : size_t(endsAt);
        size_t at = 0;
        auto doc = std::make_unique<ChartDocument>();
        const ChartReadError error = ReadChartFile(
            bytes.size(),
            [&](uint8_t* dest, size_t size) {
                // Gives no more than was asked and no more than bite. Once available is used up it
                // gives 0, which is how an early end shows.
                const size_t take = std::min({size, size_t(bite), available - at});
                std::memcpy(dest, bytes.data() + at, take);
                at += take;
                return take;
            },
            *doc);
        QCOMPARE(int(error), expected);
        if (error == ChartReadError::None) {
            // Channel 3's size and last y show that every chunk boundary was crossed without
            // losing or shifting points.
            QCOMPARE(doc->series[3].Size(), m_series[3].Size());
            const size_t last = m_series[3].Size() - 1;
            QCOMPARE(doc->series[3].Y(last), m_series[3].Y(last));
            // With one-byte reads this title's multi-byte characters arrive split across calls.
            QCOMPARE(doc->channels[4].title, std::string("横滚角"));
        }
    }

    // The file is cut short while the job reads it (removable media, a share, another program): the read
    // fails as truncated instead of taking the process down.
    void jobReadOfAFileThatShrinks()
    {
        AddLongChannel();
        const std::string bytes = Encode();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shrinking.tee"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
        }
        // exchange lets only the first report past zero cut the file, even if progress arrives on
        // another thread.
        std::atomic<bool> cut{false};
        const auto result = RunRead(path, [&](int permille) {
            if (permille > 0 && !cut.exchange(true)) {
                // Shrinks the file on disk to 1000 bytes while the job is partway through it.
                QFile::resize(path, 1000);
            }
        });
        // The job must still finish in time, with Truncated's message and no document.
        QVERIFY(result != nullptr);
        QVERIFY(cut);
        QVERIFY(!result->ok);
        QCOMPARE(result->error, QString::fromStdString(ChartReadErrorText(ChartReadError::Truncated)));
        QVERIFY(result->read == nullptr);
    }

    // A chart of several write-behind steps saved by the job holds exactly the bytes the encoder gives,
    // reads back equal, and its pages leave the page cache behind the reader, warm or not.
    void jobSaveAndReadOfALargeChart()
    {
        for (int i = 0; i < 3'500'000; ++i) {
            // 3.5 million points of 8 bytes push the file past three 8 MiB write-behind steps,
            // which the next check confirms.
            m_series[7].Append(i + 1, float(i % 977) - 300.5f);
        }
        const std::string bytes = Encode();
        QVERIFY(bytes.size() > 3 * (8u << 20));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("large.tee"));
        {
            // An existing file with other content; the save must replace it wholly, which the
            // exact byte comparison below checks.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older chart");
        }
        std::array<const WaveSeries*, kWaveChannels> series{};
        for (int k = 0; k < kWaveChannels; ++k) {
            series[k] = &m_series[k];
        }
        const ArrivalTimes arrivals;
        auto promise = std::make_shared<std::promise<std::shared_ptr<ChartFileJob::Result>>>();
        auto saved = promise->get_future();
        auto job = ChartFileJob::Save(path, m_looks, m_infos, series, WaveMarkers(), &arrivals, {},
                                      [promise](std::shared_ptr<ChartFileJob::Result> r) { promise->set_value(r); });
        // Sixty seconds are allowed for the large save.
        QVERIFY(saved.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
        const auto save = saved.get();
        QVERIFY2(save->ok, qPrintable(save->error));
        // The job is released before the file is opened for comparison.
        job.reset();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll() == QByteArray::fromStdString(bytes));  // and now all of it is cached
        }

        const auto result = RunRead(path);
        QVERIFY(result != nullptr);
        QVERIFY2(result->ok, qPrintable(result->error));
        for (int k = 0; k < kWaveChannels; ++k) {
            QCOMPARE(result->read->series[k].Size(), m_series[k].Size());
        }
        // Every 997th point is compared, which spreads the check over the whole channel.
        for (size_t i = 0; i < m_series[7].Size(); i += 997) {
            QCOMPARE(result->read->series[7].X(i), m_series[7].X(i));
            QCOMPARE(result->read->series[7].Y(i), m_series[7].Y(i));
        }
#ifdef __linux__
        struct statfs fs {};
        QVERIFY(::statfs(QFile::encodeName(dir.path()).constData(), &fs) == 0);
        // When statfs reports the file system type the skip message names, the cache check below
        // cannot hold, so the test skips it.
        if (fs.f_type == 0x01021994) {
            QSKIP("tmpfs holds its files in the page cache");
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The last 16 MiB are left out, since the final write-behind steps may still be cached.
        const size_t length = bytes.size() - (16u << 20);  // the last steps may stay
        // A shared mapping of the file lets mincore report which of its page cache pages are
        // resident.
        void* map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.handle(), 0);
        QVERIFY(map != MAP_FAILED);
        // One entry per 4096-byte page, rounded up: a length of 4097 needs 2 entries.
        std::vector<unsigned char> resident((length + 4095) / 4096);
        QVERIFY(::mincore(map, length, resident.data()) == 0);
        ::munmap(map, length);
        // The lowest bit of each entry marks a resident page, and no page of the read part may
        // remain after the reader has passed it.
        QCOMPARE(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }), 0);
#endif
    }

    // A pipe chosen as a chart is refused at once: waiting for its writer would hold the job, and with it
    // the window's close and the program's exit.
    void jobRefusesAPipeAtOnce()
    {
        QTemporaryDir dir;
        telsoren::testing::BlockingPipe pipe(dir.filePath(QStringLiteral("pipe.tee")));
        QVERIFY(pipe.IsValid());
        // RunRead's ten-second limit bounds the check: a job left waiting on the pipe would give
        // nullptr.
        const auto result = RunRead(pipe.Path());
        QVERIFY(result != nullptr);
        QVERIFY(!result->ok);
        // The error must carry the text saying the path is not a regular file.
        QVERIFY2(result->error.contains(QStringLiteral("不是普通文件")), qPrintable(result->error));
    }

    void writeStopsWhenTheSinkFails()
    {
        // All series pointers stay null, so the writer must stop before it would reach any of
        // them.
        std::array<const WaveSeries*, kWaveChannels> series{};
        int calls = 0;
        const bool ok = WriteChartFile(m_looks, m_infos, series, [&calls](const char*, size_t) {
            ++calls;
            return false;
        });
        QVERIFY(!ok);
        // Exactly one call: the writer gives up at the first refused chunk.
        QCOMPARE(calls, 1);
    }
};

QTEST_APPLESS_MAIN(tst_ChartFile)
#include "tst_chart_file.moc"
