/*
 * Drives the simulator in boot-loader mode through an update in the order the updater uses. A call
 * of repeated 0xAA bytes comes first, then a different byte and sync commands. Command 0xA0
 * follows, then numbered blocks each carrying its CRC, and finally command 0xAA, after which the
 * image file appears. Send hands bytes to the simulator at time 0 and returns its immediate
 * answer, which SplitUplink breaks into frames. Make rebuilds the simulator with the image file
 * removed, so a test can start over with faults.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <random>

#include "fcsim/fc_simulator.h"
#include "link/crc16_arc.h"
#include "uplink_reader.h"

using namespace telsoren::fcsim;
using namespace fcsim_test;

namespace {

std::vector<uint8_t> Repeat(uint8_t byte, int n) { return std::vector<uint8_t>(size_t(n), byte); }

// The command code goes out twice; the parser test shows that a command whose two code bytes
// differ is rejected.
std::vector<uint8_t> Command(uint8_t code) { return {0xAA, 0xAF, 0xF0, 0x02, code, code}; }

// The block frame and, as the updater sends it, its CRC right behind.
std::vector<uint8_t> Block(uint16_t index, std::span<const uint8_t> data, bool damageCrc = false)
{
    std::vector<uint8_t> b;
    // Seven header bytes plus two CRC bytes around the data: a 4-byte block makes a 13-byte frame.
    b.reserve(9 + data.size());
    // Index and length go out high byte first, so index 0x0102 is sent as 0x01 then 0x02.
    for (uint8_t h : {uint8_t(0xAA), uint8_t(0xAF), uint8_t(0xFA), uint8_t(index >> 8), uint8_t(index),
                      uint8_t(data.size() >> 8), uint8_t(data.size())}) {
        b.push_back(h);
    }
    b.insert(b.end(), data.begin(), data.end());
    // The CRC covers the header as well as the data.
    uint16_t crc = telsoren::link::Crc16Arc(b);
    if (damageCrc) {
        // Flips one bit of the high CRC byte and leaves the rest of the frame intact.
        crc ^= 0x0100;
    }
    b.push_back(uint8_t(crc >> 8));
    b.push_back(uint8_t(crc));
    return b;
}

}  // namespace

class tst_BootLoader : public QObject {
    Q_OBJECT
private slots:
    void init();
    void callIsAnsweredOncePerCall();
    void fullUpdateWritesTheImage_data();
    void fullUpdateWritesTheImage();
    void damagedBlockIsAnsweredWithItsOwnCrcAndNotStored();
    void blockBeforeEraseIsNotAnswered();
    void wrongEraseAck();
    void muteBootLoaderDoesNotAnswerTheCall();

private:
    std::vector<uint8_t> Send(const std::vector<uint8_t>& bytes);
    void Make(FaultConfig faults = {});

    QTemporaryDir m_dir;
    QString m_imagePath;
    std::unique_ptr<FcSimulator> m_sim;
};

void tst_BootLoader::init() { Make(); }

void tst_BootLoader::Make(FaultConfig faults)
{
    m_imagePath = m_dir.filePath("image.kvr");
    // Removed first, so a test can tell from its absence that nothing was written.
    QFile::remove(m_imagePath);
    SimConfig config;
    config.bootLoader = true;
    config.imagePath = m_imagePath.toStdString();
    config.faults = faults;
    m_sim = std::make_unique<FcSimulator>(config);
    m_sim->Start(0);
}

std::vector<uint8_t> tst_BootLoader::Send(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out;
    m_sim->OnDownlink(bytes, 0, out);
    return out;
}

void tst_BootLoader::callIsAnsweredOncePerCall()
{
    // Nothing but the boot loader's answers: no telemetry in this mode.
    std::vector<uint8_t> idle;
    // Two seconds pass with no output, so any bytes seen later are answers.
    m_sim->Advance(2'000'000, idle);
    QVERIFY(idle.empty());

    // Ten call bytes get no answer; ten more, twenty in all, bring the three-frame hello.
    QVERIFY(Send(Repeat(0xAA, 10)).empty());
    const Split answer = SplitUplink(Send(Repeat(0xAA, 10)));
    QCOMPARE(answer.frames.size(), size_t(3));
    QCOMPARE(ToHex(answer.frames[0].bytes), QByteArray("AAAAF002AA00F0"));
    QCOMPARE(ToHex(answer.frames[1].payload).left(4), QByteArray("AA01"));
    QCOMPARE(answer.frames[1].payload.size(), size_t(14));
    // The identifying text starts after the first two payload bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(answer.frames[1].payload.data()) + 2, 12),
             QByteArray("TSR-FCSIM-01"));
    QCOMPARE(answer.frames[2].payload.size(), size_t(12));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(answer.frames[2].payload.data()) + 2, 10),
             QByteArray("SIMBOOT1.0"));
    for (const Frame& f : answer.frames) {
        QVERIFY(f.sumOk);
    }
    // Further bursts of the same call get no second hello.
    QVERIFY(Send(Repeat(0xAA, 40)).empty());
    // A different byte ends the call and moves the loader to the Linked stage without an answer.
    QVERIFY(Send(Repeat(0xBB, 10)).empty());
    QCOMPARE(m_sim->Loader()->CurrentStage(), BootLoader::Stage::Linked);
    // A new call, after something else went over the line, is answered again.
    QCOMPARE(SplitUplink(Send(Repeat(0xAA, 20))).frames.size(), size_t(3));
    // Two hellos over the whole test, one for each call.
    QCOMPARE(m_sim->Loader()->HellosSent(), 2);
}

void tst_BootLoader::fullUpdateWritesTheImage_data()
{
    QTest::addColumn<int>("size");
    QTest::addRow("empty") << 0;
    QTest::addRow("four bytes") << 4;
    // The sizes sit around the block boundary: 1024 fills exactly one block, and 1025 needs a
    // second block of one byte.
    QTest::addRow("one block") << 1024;
    QTest::addRow("one block and a byte") << 1025;
    QTest::addRow("64 KiB") << 65536;
}

void tst_BootLoader::fullUpdateWritesTheImage()
{
    QFETCH(int, size);
    // Seeded from the size, so each row's image is the same on every run.
    std::mt19937 random(uint32_t(size) + 1);
    std::vector<uint8_t> image(static_cast<size_t>(size));
    for (uint8_t& b : image) {
        b = uint8_t(random());
    }
    if (size == 4) {
        // A fixed image, so that the acknowledgement frame can be compared byte for byte below.
        image = {1, 2, 3, 4};
    }
    // The updater's sequence before the blocks: the call, a link byte, and three sync commands
    // sent together with no reply.
    QCOMPARE(SplitUplink(Send(Repeat(0xAA, 20))).frames.size(), size_t(3));
    QVERIFY(Send(Repeat(0xBB, 10)).empty());
    std::vector<uint8_t> sync;
    for (int i = 0; i < 3; ++i) {
        const auto c = Command(0x88);
        sync.insert(sync.end(), c.begin(), c.end());
    }
    QVERIFY(Send(sync).empty());
    // After command 0xA0, blocks are answered; without it they are not, as
    // blockBeforeEraseIsNotAnswered shows.
    QCOMPARE(ToHex(Send(Command(0xA0))), QByteArray("AAAAF003BAA0A041"));

    int blocks = 0;
    for (size_t at = 0; at < image.size(); at += 1024) {
        // The last block may be short: at 1025 bytes the second block, index 1, holds min(1024, 1)
        // = 1 byte, and an empty image sends no blocks at all.
        const auto data = std::span(image).subspan(at, std::min<size_t>(1024, image.size() - at));
        const auto frame = Block(uint16_t(at / 1024), data);
        // The CRC the frame carries in its last two bytes, high byte first.
        const uint16_t crc = uint16_t((frame[frame.size() - 2] << 8) | frame.back());
        const Split ack = SplitUplink(Send(frame));
        QCOMPARE(ack.frames.size(), size_t(1));
        // Each block is acknowledged with the CRC it carried.
        QCOMPARE(ToHex(ack.frames[0].payload), ToHex(AckPayload(crc)));
        if (size == 4) {
            QCOMPARE(ToHex(ack.frames[0].bytes), QByteArray("AAAAF003BA033F43"));
        }
        ++blocks;
    }
    QCOMPARE(m_sim->Loader()->BlocksAccepted(), blocks);
    // Blocks are only collected until command 0xAA, which writes the file and itself gets no
    // answer.
    QVERIFY(!QFile::exists(m_imagePath));
    QVERIFY(Send(Command(0xAA)).empty());

    QFile file(m_imagePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QCOMPARE(written, QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())));
    // Written once, even for the empty image.
    QCOMPARE(m_sim->Loader()->ImagesWritten(), 1);
}

void tst_BootLoader::damagedBlockIsAnsweredWithItsOwnCrcAndNotStored()
{
    // Its reply is not needed; the command is sent only so that blocks are accepted.
    Send(Command(0xA0));
    const std::vector<uint8_t> data(1024, 0x5A);
    const auto good = Block(0, data);
    const uint16_t crc = uint16_t((good[good.size() - 2] << 8) | good.back());
    // The CRC arrives damaged: the answer is the boot loader's own CRC, which the updater will not accept.
    const Split ack = SplitUplink(Send(Block(0, data, true)));
    QCOMPARE(ack.frames.size(), size_t(1));
    // The acknowledgement holds the CRC the loader computed, which equals the good frame's and not
    // the damaged value it received.
    QCOMPARE(U16(ack.frames[0].payload, 1), crc);
    QCOMPARE(m_sim->Loader()->BlocksAccepted(), 0);
    QCOMPARE(m_sim->Loader()->BlocksRejected(), 1);
    QVERIFY(m_sim->Loader()->Image().empty());
    // The retry goes through.
    QCOMPARE(SplitUplink(Send(good)).frames.size(), size_t(1));
    QCOMPARE(m_sim->Loader()->Image().size(), size_t(1024));
}

void tst_BootLoader::blockBeforeEraseIsNotAnswered()
{
    const std::vector<uint8_t> data{1, 2, 3, 4};
    // Without command 0xA0 first, a block gets no answer and command 0xAA writes no file.
    QVERIFY(Send(Block(0, data)).empty());
    QVERIFY(Send(Command(0xAA)).empty());
    QVERIFY(!QFile::exists(m_imagePath));
}

void tst_BootLoader::wrongEraseAck()
{
    FaultConfig faults;
    // With the fault at 1.0, the 0xA0 reply differs from the one fullUpdateWritesTheImage expects.
    faults.wrongAck = 1.0;
    Make(faults);
    QCOMPARE(ToHex(Send(Command(0xA0))), QByteArray("AAAAF003BAA0A142"));
}

void tst_BootLoader::muteBootLoaderDoesNotAnswerTheCall()
{
    FaultConfig faults;
    faults.mute = true;
    Make(faults);
    // A mute loader answers neither a long call nor a command.
    QVERIFY(Send(Repeat(0xAA, 100)).empty());
    QVERIFY(Send(Command(0xA0)).empty());
}

QTEST_GUILESS_MAIN(tst_BootLoader)
#include "tst_boot_loader.moc"
