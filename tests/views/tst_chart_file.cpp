/*
 * Round-trips a full set of chart channels through WriteChartFile and ParseChartFile, then checks
 * that damaged byte strings are refused with the expected ChartReadError. Before each test, init
 * refills m_series and m_infos so the channels differ in title, colour, visibility and point
 * count. Encode gathers the writer's output through a sink lambda, and Parse hands it back as a
 * byte span. The damage cases edit the encoded bytes at fixed offsets. Where a case must get past
 * the trailing four-byte checksum to reach a later check, PutCrc rewrites that checksum.
 */
#include <QTest>
#include <cmath>
#include <string>

#include "views/chart_file.h"

using namespace telsoren::views;

class tst_ChartFile : public QObject {
    Q_OBJECT

private:
    std::array<WaveSeries, kChartChannels> m_series;
    std::array<ChartChannelInfo, kChartChannels> m_infos;
    // Background, legend, line width and draw-all-points values that the round trip must bring
    // back unchanged.
    ChartLooks m_looks{0x00112233, false, 3, true};

    std::string Encode() const
    {
        std::array<const WaveSeries*, kChartChannels> series{};
        for (int k = 0; k < kChartChannels; ++k) {
            series[k] = &m_series[k];
        }
        // Every chunk the writer hands over is appended in order, so bytes ends up as the whole
        // file.
        std::string bytes;
        const bool ok = WriteChartFile(m_looks, m_infos, series, [&bytes](const char* data, size_t size) {
            bytes.append(data, size);
            return true;
        });
        // A failed write gives an empty string, which the round trip's non-empty check then
        // catches.
        return ok ? bytes : std::string();
    }

    static ChartReadError Parse(const std::string& bytes, ChartDocument& doc)
    {
        return ParseChartFile(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), doc);
    }

    static void PutCrc(std::string& bytes)
    {
        // Checksums everything but the last four bytes and stores the result there, lowest byte
        // first. A case can then alter a field and still pass the checksum, so only the field's
        // own check is left to refuse it.
        const uint32_t crc = Crc32(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 4);
        for (int i = 0; i < 4; ++i) {
            bytes[bytes.size() - 4 + i] = char((crc >> (8 * i)) & 0xFF);
        }
    }

private slots:
    void init()
    {
        for (int k = 0; k < kChartChannels; ++k) {
            m_series[k].Clear();
            // Channel k gets 50*k points, so channel 0 has none. Its colour is 0x010203 times k+1,
            // and every third channel is visible. In this file x starts at -20 and steps by k+1,
            // so channel index 1 holds -20, -18, and so on.
            m_infos[k] = {k == 9 ? "ROL" : "Series" + std::to_string(k + 1), uint32_t(0x010203 * (k + 1)), k % 3 == 0};
            for (int i = 0; i < 50 * k; ++i) {
                m_series[k].Append(i * (k + 1) - 20, std::sin(float(i)) * float(k));
            }
        }
        // A non-ASCII title checks that multi-byte text survives the format.
        m_infos[4].title = "横滚角";
        // Adds a large x and a negative zero to the last channel.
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
        for (int k = 0; k < kChartChannels; ++k) {
            QCOMPARE(doc->channels[k].title, m_infos[k].title);
            QCOMPARE(doc->channels[k].colour, m_infos[k].colour);
            QCOMPARE(doc->channels[k].visible, m_infos[k].visible);
            // Sizes are compared first, so the per-point loop below only walks points that both
            // series hold.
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
        // The magic is the first eight bytes; a file holding only them counts as cut short, not as
        // foreign.
        QTest::addRow("only the magic") << "magic" << int(ChartReadError::Truncated);
        QTest::addRow("cut inside the header") << "cut15" << int(ChartReadError::Truncated);
        QTest::addRow("cut inside the points") << "cut-half" << int(ChartReadError::Truncated);
        // Losing one checksum byte gives Truncated, not Damaged, so the length is judged before
        // the checksum.
        QTest::addRow("last byte missing") << "cut-1" << int(ChartReadError::Truncated);
        QTest::addRow("one bit flipped in a point") << "flip" << int(ChartReadError::Damaged);
        // Only the checksum can see this one: every field still holds a value it may hold.
        QTest::addRow("lowest bit of a y value flipped") << "flip-y" << int(ChartReadError::Damaged);
        QTest::addRow("newer format") << "version" << int(ChartReadError::NewerVersion);
        QTest::addRow("line width out of range, sum fixed") << "width" << int(ChartReadError::Damaged);
        QTest::addRow("x running backwards, sum fixed") << "backwards" << int(ChartReadError::Damaged);
        // The count asks for more points than the bytes that remain, which counts as Truncated
        // even with the checksum fixed.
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
        // Points take 8 bytes, a 4-byte x then a 4-byte y. Channel 2's first x is at 66, its first
        // y at 70 and its second x at 74.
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
            // Half the length lands among the points, since about 9,500 points of 8 bytes make up
            // most of the file.
            bytes.resize(bytes.size() / 2);
        } else if (damage == "cut-1") {
            bytes.pop_back();
        } else if (damage == "flip") {
            // The middle byte lies among the points, where only the checksum can notice the
            // change.
            bytes[bytes.size() / 2] ^= 0x10;
        } else if (damage == "flip-y") {
            bytes[kFirstYOfChannel2] ^= 0x01;
        } else if (damage == "version") {
            // Byte 8 comes right after the eight-byte magic; 2 stands for a format newer than this
            // reader takes.
            bytes[8] = 2;
        } else if (damage == "width") {
            // The line width is 3 in m_looks; 9 is outside what the reader accepts.
            bytes[17] = 9;
            PutCrc(bytes);
        } else if (damage == "backwards") {
            // Channel 2 (index 1) holds x = -20, -18, ...; make its second x smaller than its first.
            bytes[kSecondXOfChannel2 + 3] = char(0x80);
            // Setting the top byte of the second x to 0x80, with x stored lowest byte first like
            // the checksum, turns -18 into a large negative number below -20.
            PutCrc(bytes);
        } else if (damage == "count") {
            // Channel index 0 has no points, so its eight-byte count at 35..42 is zero. Making
            // byte 6 of it 0x7F asks for far more points than the file holds.
            bytes[kCount1 + 6] = 0x7F;
            PutCrc(bytes);
        } else if (damage == "extra") {
            // One byte is inserted before the checksum, so every field still reads but bytes
            // remain after the last channel.
            bytes.insert(bytes.size() - 4, "x");
            PutCrc(bytes);
        }
        auto doc = std::make_unique<ChartDocument>();
        QCOMPARE(int(Parse(bytes, *doc)), error);
        // Every error code, not only this row's, must have a non-empty message.
        QVERIFY(!ChartReadErrorText(ChartReadError(error)).empty());
    }

    void writeStopsWhenTheSinkFails()
    {
        // All series pointers stay null. The sink fails on the first chunk, so the writer must
        // stop before it would reach any series.
        std::array<const WaveSeries*, kChartChannels> series{};
        int calls = 0;
        const bool ok = WriteChartFile(m_looks, m_infos, series, [&calls](const char*, size_t) {
            ++calls;
            return false;
        });
        QVERIFY(!ok);
        // Exactly one call: the writer gives up at the first refused chunk instead of pushing the
        // rest.
        QCOMPARE(calls, 1);
    }
};

QTEST_APPLESS_MAIN(tst_ChartFile)
#include "tst_chart_file.moc"
