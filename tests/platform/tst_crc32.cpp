/*
 * Checks Crc32 against fixed results for short inputs, and checks that a CRC carried from one
 * piece into the next gives the CRC of the whole. Crc32 takes a byte span and, as the second call
 * shows, an optional running value to continue from.
 */
#include <QTest>
#include <string>

#include "platform/crc32.h"

using namespace telsoren::platform;

namespace {

// Views the string's bytes without copying, so the string must outlive the span; each call here
// passes a temporary used within the same expression.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

class tst_Crc32 : public QObject {
    Q_OBJECT

private slots:
    void knownValues_data();
    void knownValues();
    void piecesGiveTheWholeCrc();
};

void tst_Crc32::knownValues_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("crc");
    // Empty input gives 0.
    QTest::addRow("nothing") << QByteArray() << 0u;
    QTest::addRow("check value") << QByteArray("123456789") << 0xCBF43926u;
    QTest::addRow("one zero byte") << QByteArray(1, '\0') << 0xD202EF8Du;
    QTest::addRow("all ones") << QByteArray(4, '\xFF') << 0xFFFFFFFFu;
}

void tst_Crc32::knownValues()
{
    QFETCH(QByteArray, bytes);
    QFETCH(uint, crc);
    QCOMPARE(Crc32(Bytes(bytes.toStdString())), crc);
}

void tst_Crc32::piecesGiveTheWholeCrc()
{
    const std::string text = "The quick brown fox jumps over the lazy dog";
    const uint32_t whole = Crc32(Bytes(text));
    QCOMPARE(whole, 0x414FA339u);
    // The cut runs from 0 to the full length, so both an empty first piece and an empty second
    // piece are covered.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        const uint32_t first = Crc32(Bytes(text.substr(0, cut)));
        QCOMPARE(Crc32(Bytes(text.substr(cut)), first), whole);
    }
}

QTEST_APPLESS_MAIN(tst_Crc32)
#include "tst_crc32.moc"
