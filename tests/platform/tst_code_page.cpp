/*
 * Tests the CP936 conversions: EncodeCp936 from UTF-8, DecodeCp936 on whole byte strings, and the
 * streaming Cp936Decoder, which holds a lead byte between reads. Data-driven rows pair text with
 * its bytes, including characters the code page lacks and broken byte sequences. The split and
 * one-byte tests require that feeding pieces and then calling Finish gives the same text as
 * decoding the whole string at once. No QApplication is created, since only plain conversions run.
 */
#include <QByteArray>
#include <QString>
#include <QTest>
#include <string>
#include <vector>

#include "platform/code_page.h"

using namespace telsoren::platform;

namespace {

// Byte-for-byte copy into the std::string that DecodeCp936 takes.
std::string Bytes(const QByteArray& bytes) { return bytes.toStdString(); }

// A view into s without copying, so it must not outlive s. substr clamps the length, so from equal
// to the size gives an empty span, as the cut loop needs at both ends.
std::span<const uint8_t> Span(const std::string& s, size_t from = 0, size_t length = std::string::npos)
{
    const std::string_view view = std::string_view(s).substr(from, length);
    return {reinterpret_cast<const uint8_t*>(view.data()), view.size()};
}

// The decoders return UTF-8, which is turned into QString here for comparison.
QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

class tst_CodePage : public QObject {
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void roundTrip();
    void splitAtEveryPosition_data();
    void splitAtEveryPosition();
    void oneByteAtATime();
    void finishAndReset();
};

void tst_CodePage::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("ascii") << "COM3 115200" << QByteArray("COM3 115200");
    QTest::addRow("chinese") << "请先关闭串口！" << QByteArray::fromHex("c7ebcfc8b9d8b1d5b4aebfdaa3a1");
    QTest::addRow("mixed") << "PID数据帧1" << QByteArray("PID") + QByteArray::fromHex("cafdbeddd6a1") + "1";
    QTest::addRow("euro is one byte") << "€" << QByteArray::fromHex("80");
    // A character outside the code page becomes a single '?'. This holds even for a character made
    // of a surrogate pair, as in the next row.
    QTest::addRow("hangul is not in the code page") << "a한b" << QByteArray("a?b");
    QTest::addRow("emoji outside the BMP") << "x😀y" << QByteArray("x?y");
    QTest::addRow("empty") << "" << QByteArray();
}

void tst_CodePage::encode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const QByteArray utf8 = text.toUtf8();
    // The text is passed as UTF-8, the form EncodeCp936 takes.
    QCOMPARE(QByteArray::fromStdString(EncodeCp936(std::string_view(utf8.constData(), utf8.size()))), bytes);
}

void tst_CodePage::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Invalid bytes decode to U+FFFD. A lead byte followed by a byte that cannot be a second byte
    // gives one replacement, and the following byte is then decoded on its own. An unassigned but
    // well-formed pair uses up both bytes.
    QTest::addRow("ascii with control bytes") << QByteArray("a\r\n\tb\x01", 6) << QString("a\r\n\tb\x01");
    QTest::addRow("chinese") << QByteArray::fromHex("b4aebfda") << "串口";
    QTest::addRow("euro") << QByteArray::fromHex("80") << "€";
    QTest::addRow("0xFF is no character") << QByteArray::fromHex("41ff42") << "A\uFFFDB";
    QTest::addRow("lead byte before a digit keeps the digit") << QByteArray::fromHex("b431") << QString("\uFFFD1");
    QTest::addRow("letters are valid second bytes") << QByteArray::fromHex("b441") << "碅";
    QTest::addRow("lead byte before a line break keeps it") << QByteArray::fromHex("b40d0a") << QString("\uFFFD\r\n");
    QTest::addRow("unassigned double-byte code is one character")
        << QByteArray::fromHex("a2a031") << QString("\uFFFD1");
    QTest::addRow("lead byte at the end") << QByteArray::fromHex("3132b4") << QString("12\uFFFD");
    QTest::addRow("lone second byte after a character") << QByteArray::fromHex("b4b4ae") << QString("创\uFFFD");
}

void tst_CodePage::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(Text(DecodeCp936(Bytes(bytes))), text);
}

void tst_CodePage::roundTrip()
{
    const QString text = "[波形设置]\r\n通道1颜色=255\r\n缩放=0.1 ±5% °C";
    const QByteArray utf8 = text.toUtf8();
    const std::string encoded = EncodeCp936(std::string_view(utf8.constData(), utf8.size()));
    // No '?' in the output means every character was in the code page, so decoding must give back
    // the exact text.
    QVERIFY(!QByteArray::fromStdString(encoded).contains('?'));
    QCOMPARE(Text(DecodeCp936(encoded)), text);
}

void tst_CodePage::splitAtEveryPosition_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("mixed ascii and chinese")
        << QByteArray::fromStdString(EncodeCp936("AA AF 01 姿态角 ROL=12.5 请先关闭串口！\r\n€ok"));
    QTest::addRow("chinese only") << QByteArray::fromStdString(EncodeCp936("飞控波形飞行控制"));
    // Packs the invalid cases from decode_data into one sequence, so cuts also fall inside broken
    // pairs.
    QTest::addRow("with broken bytes") << QByteArray::fromHex("b441b4ffa2a031c7ebb4b4ae80b4");
}

// A double-byte character cut between two serial reads must come out exactly as if read in one piece.
void tst_CodePage::splitAtEveryPosition()
{
    QFETCH(QByteArray, bytes);
    const std::string whole = DecodeCp936(Bytes(bytes));
    const std::string all = Bytes(bytes);
    // The cut runs from 0 to the size inclusive, covering both empty halves, with a new decoder
    // for each cut.
    for (size_t cut = 0; cut <= all.size(); ++cut) {
        Cp936Decoder decoder;
        std::string text = decoder.Decode(Span(all, 0, cut));
        text += decoder.Decode(Span(all, cut));
        text += decoder.Finish();
        QVERIFY2(text == whole, qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(Text(text))));
    }
}

void tst_CodePage::oneByteAtATime()
{
    const std::string bytes = EncodeCp936("串口RX 飞控 €");
    Cp936Decoder decoder;
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // DecodeAppend adds to text in place. With one byte per call, every lead byte has to wait
        // in the decoder for its second byte.
        decoder.DecodeAppend(Span(bytes, i, 1), text);
    }
    text += decoder.Finish();
    QCOMPARE(Text(text), QString("串口RX 飞控 €"));
}

void tst_CodePage::finishAndReset()
{
    const std::string lead = "\xb4";
    Cp936Decoder decoder;
    // A lone lead byte gives no output and stays pending, even through an empty read. Finish turns
    // it into one U+FFFD and clears it.
    QCOMPARE(decoder.Decode(Span(lead)), std::string());
    QVERIFY(decoder.HasPendingLead());
    QCOMPARE(decoder.Decode({}), std::string());  // an empty read keeps the lead byte
    QVERIFY(decoder.HasPendingLead());
    QCOMPARE(Text(decoder.Finish()), QString("\uFFFD"));
    QVERIFY(!decoder.HasPendingLead());

    decoder.Decode(Span(lead));
    // Reset drops the pending byte without any output, unlike Finish.
    decoder.Reset();
    QVERIFY(!decoder.HasPendingLead());
    // After a reset the old lead byte is gone: 0xAE does not complete "串" but waits as a lead byte itself.
    const std::string rest = "\xae";
    QCOMPARE(decoder.Decode(Span(rest)), std::string());
    QCOMPARE(Text(decoder.Finish()), QString("\uFFFD"));
}

QTEST_APPLESS_MAIN(tst_CodePage)
#include "tst_code_page.moc"
