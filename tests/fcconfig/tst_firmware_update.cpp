/*
 * Checks the firmware update frame builders: the layout of a block frame, CRC-16/ARC on the
 * example block and on the standard check string, the three boot commands, and how many 1024-byte
 * blocks a file size needs.
 */
#include <QtTest>
#include <vector>

#include "fcconfig/firmware_update.h"
#include "link/crc16_arc.h"

using namespace telsoren;

class tst_FirmwareFrames : public QObject {
    Q_OBJECT

private slots:
    void blockFrameAndCrc();
    void commands();
    void blockCount_data();
    void blockCount();
};

// The boot loader's worked example: block 0 holding 01 02 03 04, then its CRC in a write of its own.
void tst_FirmwareFrames::blockFrameAndCrc()
{
    const std::vector<uint8_t> data{1, 2, 3, 4};
    const auto frame = fcconfig::BuildBlockFrame(0, data);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size())).toHex(' ').toUpper(),
             QByteArray("AA AF FA 00 00 00 04 01 02 03 04"));
    QCOMPARE(int(link::Crc16Arc(frame)), 0x033F);
    const std::vector<uint8_t> check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The check value of CRC-16/ARC over the ASCII string 123456789.
    QCOMPARE(int(link::Crc16Arc(check)), 0xBB3D);
    // Index and length high byte first.
    const std::vector<uint8_t> full(1024, 0x5A);
    const auto last = fcconfig::BuildBlockFrame(0x1234, full);
    QCOMPARE(last.size(), size_t(7 + 1024));
    QCOMPARE(int(last[3]), 0x12);
    QCOMPARE(int(last[4]), 0x34);
    QCOMPARE(int(last[5]), 0x04);
    QCOMPARE(int(last[6]), 0x00);
}

void tst_FirmwareFrames::commands()
{
    // Six-byte commands as upper-case hex with no separators.
    auto hex = [](const std::array<uint8_t, 6>& c) {
        return QByteArray(reinterpret_cast<const char*>(c.data()), 6).toHex().toUpper();
    };
    QCOMPARE(hex(fcconfig::BuildBootCommand(fcconfig::BootCommand::Sync)), QByteArray("AAAFF0028888"));
    QCOMPARE(hex(fcconfig::BuildBootCommand(fcconfig::BootCommand::Erase)), QByteArray("AAAFF002A0A0"));
    QCOMPARE(hex(fcconfig::BuildBootCommand(fcconfig::BootCommand::End)), QByteArray("AAAFF002AAAA"));
}

void tst_FirmwareFrames::blockCount_data()
{
    // Blocks are the size divided by 1024, rounded up: 1025 bytes need 2, and an empty file needs
    // none.
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<qulonglong>("blocks");
    QTest::addRow("empty") << 0ull << 0ull;
    QTest::addRow("one byte") << 1ull << 1ull;
    QTest::addRow("one full block") << 1024ull << 1ull;
    QTest::addRow("one byte more") << 1025ull << 2ull;
    // The largest row the test covers: exactly 65535 full blocks.
    QTest::addRow("largest accepted") << qulonglong(65535 * 1024) << 65535ull;
}

void tst_FirmwareFrames::blockCount()
{
    QFETCH(qulonglong, size);
    QFETCH(qulonglong, blocks);
    QCOMPARE(qulonglong(fcconfig::BlockCount(size)), blocks);
}

QTEST_APPLESS_MAIN(tst_FirmwareFrames)
#include "tst_firmware_update.moc"
