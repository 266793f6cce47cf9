/*
 * Feeds hex byte streams to the downlink parser and compares the events it reports, recorded as
 * text lines, with each row's expected list. The Recorder turns each handler callback into one
 * line and folds runs of call bytes into a single total. That way the result does not depend on
 * how the stream was split. Each row is parsed three times, whole, a byte at a time and in chunks
 * of seven, and must give the same events every time.
 */
#include <QtTest>
#include <string>
#include <vector>

#include "fcsim/downlink_parser.h"
#include "uplink_reader.h"

using namespace telsoren::fcsim;
using namespace fcsim_test;

namespace {

// Writes each event as a short line, so a whole stream's parse compares as one list.
class Recorder : public DownlinkHandler {
public:
    QStringList events;
    // Call bytes counted since the last other event.
    int callBytes = 0;

    void OnStandardFrame(uint8_t code, std::span<const uint8_t> payload, uint8_t sum) override
    {
        // Each event first writes out the pending call-byte total, so the total lands in its place
        // in the order.
        Flush();
        events
            << QString("frame %1 %2 %3").arg(code, 2, 16, QChar('0')).arg(ToHex(payload)).arg(sum, 2, 16, QChar('0'));
    }
    void OnBadFrame(uint8_t code) override
    {
        Flush();
        events << QString("bad %1").arg(code, 2, 16, QChar('0'));
    }
    void OnBootCommand(uint8_t command) override
    {
        Flush();
        events << QString("command %1").arg(command, 2, 16, QChar('0'));
    }
    void OnBlock(uint16_t index, std::span<const uint8_t> data, uint16_t sentCrc, uint16_t ownCrc) override
    {
        Flush();
        events << QString("block %1 %2 %3 %4")
                      .arg(index)
                      .arg(ToHex(data))
                      .arg(sentCrc, 4, 16, QChar('0'))
                      .arg(ownCrc, 4, 16, QChar('0'));
    }
    // Only adds to the total; the next event or the final Flush writes it out.
    void OnCallBytes(int count) override { callBytes += count; }
    void OnLinkByte() override
    {
        Flush();
        events << "link";
    }
    void OnStrayByte(uint8_t byte) override
    {
        Flush();
        events << QString("stray %1").arg(byte, 2, 16, QChar('0'));
    }
    // Call bytes arrive in runs of any split; only their total between other events matters.
    void Flush()
    {
        if (callBytes) {
            events << QString("call %1").arg(callBytes);
            callBytes = 0;
        }
    }
};

}  // namespace

class tst_DownlinkParser : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void tst_DownlinkParser::parse_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("read request") << QByteArray("AAAF0201015D") << QStringList{"frame 02 01 5d"};
    QTest::addRow("calibration then rc") << QByteArray(
                                                "AAAF0101015C"
                                                "AAAF031403E805DC05DC05DC05DC05DC05DC05DC05DC05DC44")
                                         << QStringList{"frame 01 01 5c",
                                                        "frame 03 03E805DC05DC05DC05DC05DC05DC05DC05DC05DC 44"};
    // After a bad sum only the first header byte is consumed; every following byte of that frame,
    // from the second header byte on, comes back as stray until the next good header.
    QTest::addRow("bad sum resyncs") << QByteArray(
                                            "AAAF0201015E"
                                            "AAAF0201015D")
                                     << QStringList{"bad 02",   "stray af", "stray 02",      "stray 01",
                                                    "stray 01", "stray 5e", "frame 02 01 5d"};
    // The 40 call bytes arrive as two bursts but give one total; each following non-call byte is
    // one link event.
    QTest::addRow("boot call, link, sync") << QByteArray(QByteArray("AA").repeated(20) + QByteArray("AA").repeated(20) +
                                                         "BBBB" + "AAAFF0028888AAAFF002A0A0")
                                           << QStringList{"call 40", "link", "link", "command 88", "command a0"};
    // A run of call bytes does not swallow the first byte of the command header that follows it.
    QTest::addRow("call burst right before a command")
        << QByteArray(QByteArray("AA").repeated(20) + "AAAFF002AAAA") << QStringList{"call 20", "command aa"};
    QTest::addRow("block with its crc") << QByteArray("AAAFFA0000000401020304033F")
                                        << QStringList{"block 0 01020304 033f 033f"};
    // The parser reports both the sent CRC and its own and leaves the judging to its handler.
    QTest::addRow("block with a wrong crc")
        << QByteArray("AAAFFA0001000401020304FFFF") << QStringList{"block 1 01020304 ffff c32f"};
    // Bytes inside a block are data even when they look like a header; what follows the block is
    // parsed afresh.
    QTest::addRow("block payload holding a header")
        << QByteArray("AAAFFA00020003AAAF02D9CD0BBB") << QStringList{"block 2 AAAF02 d9cd d9cd", "stray 0b", "link"};
    // A zero length is rejected like a bad frame, and the bytes after the first come back as
    // stray.
    QTest::addRow("block length 0 is no block")
        << QByteArray("AAAFFA00000000")
        << QStringList{"bad fa", "stray af", "stray fa", "stray 00", "stray 00", "stray 00", "stray 00"};
    // The two command bytes must match.
    QTest::addRow("boot command of wrong form")
        << QByteArray("AAAFF0028889")
        << QStringList{"bad f0", "stray af", "stray f0", "stray 02", "stray 88", "stray 89"};
    QTest::addRow("pid frame") << QByteArray(
                                      "AAAF1012009600020064009600020064009600020064"
                                      "6F")
                               << QStringList{"frame 10 009600020064009600020064009600020064 6f"};
}

void tst_DownlinkParser::parse()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    // Hex turns the row's text into the bytes fed to the parser.
    const std::vector<uint8_t> bytes = Hex(stream.constData());

    // Whole, and byte by byte: the split of the reads must not change the outcome.
    for (size_t chunk : {bytes.size(), size_t(1), size_t(7)}) {
        Recorder rec;
        DownlinkParser parser(rec);
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            // min keeps the last, shorter chunk inside the buffer.
            parser.Feed(std::span(bytes).subspan(at, std::min(chunk, bytes.size() - at)));
        }
        // Writes out call bytes left pending at the end of the stream.
        rec.Flush();
        QCOMPARE(rec.events, expected);
    }
}

QTEST_GUILESS_MAIN(tst_DownlinkParser)
#include "tst_downlink_parser.moc"
