/*
 * Tests IniFile against real files in a fresh temporary folder. It checks typed reads with their
 * defaults, writes that change only the lines they touch, code page 936 names, case-blind and
 * first-match lookup, refused names, and saves that fail without harming what is on disk. Each
 * test plants bytes with WriteFile, builds an IniFile on that path, reads or writes, then calls
 * Save and compares the file's bytes through ReadFile. Building an IniFile is where the file is
 * read, as the FIFO test's separate thread shows.
 */
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "../file_faults.h"
#include "platform/code_page.h"
#include "platform/ini_file.h"

using namespace telsoren::platform;

namespace {

// Gives the code page 936 bytes of a text, by way of its UTF-8 form, so expected file contents can
// be spelled in Chinese.
QByteArray Gbk(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return QByteArray::fromStdString(EncodeCp936(std::string_view(utf8.constData(), utf8.size())));
}

}  // namespace

class tst_IniFile : public QObject {
    Q_OBJECT

private slots:
    void init();

    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void readFloat_data();
    void readFloat();
    void writeFloat_data();
    void writeFloat();
    void writeIntegerAndBool();
    void textIsWrittenUpToItsFirstLineBreak_data();
    void textIsWrittenUpToItsFirstLineBreak();
    void readStringTrimsBlanks();
    void chineseNamesAndValuesRoundTripInCodePage936();
    void closingBracketAsSecondByteOfAChineseCharacter();
    void namesCompareCaseInsensitively();
    void firstOfDuplicateKeysAndSectionsWins();
    void badNamesAreRefused_data();
    void badNamesAreRefused();
    void untouchedLinesStayByteForByte();
    void unchangedFileSavesIdentically_data();
    void unchangedFileSavesIdentically();
    void binaryGarbageIsSkippedAndKept();
    void missingFileReadsEmptyAndIsCreatedOnSave();
    void saveIntoAFolderThatCannotExistFails();
    void unreadableFileIsNotOverwritten();
    void fileFarLargerThanOursIsRefusedAndLeftAlone_data();
    void fileFarLargerThanOursIsRefusedAndLeftAlone();
    void largeFileIsFoundThroughItsIndex();
    void saveOnAFullDiskKeepsTheOldFile();
    void saveNeverWritesThroughALink();
    void fifoIsRefusedWithoutBlocking();

private:
    QString WriteFile(const QByteArray& bytes);
    QByteArray ReadFile(const QString& path);

    // init replaces this before every test, so each test starts in a new folder where TEST.INI
    // does not exist yet; replacing it removes the previous folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void tst_IniFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath("TEST.INI");
}

// Stops the whole run if the file cannot be planted, because no later check would mean anything.
// Returns m_path so it can be passed straight to IniFile.
QString tst_IniFile::WriteFile(const QByteArray& bytes)
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write the test file");
    }
    return m_path;
}

QByteArray tst_IniFile::ReadFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, just like an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_IniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    // Matches the default passed in readInteger, so rows expecting it are values that must be
    // refused.
    constexpr int kDefault = 77;
    QTest::addRow("decimal") << QByteArray("123") << 123;
    QTest::addRow("negative") << QByteArray("-45") << -45;
    QTest::addRow("plus sign") << QByteArray("+7") << 7;
    // Leading zeros do not switch to octal.
    QTest::addRow("leading zeros are decimal") << QByteArray("010") << 10;
    QTest::addRow("hex") << QByteArray("0x1f") << 31;
    QTest::addRow("hex upper-case prefix") << QByteArray("0XFF") << 255;
    // Hex takes all 32 bits and reads them as signed, so 0xFFFFFFFF gives -1. The decimal
    // 2147483648 is still refused, and so is a hex value beyond 32 bits such as 0x100000000.
    QTest::addRow("hex colour with all 32 bits") << QByteArray("0xFFFFFFFF") << -1;
    QTest::addRow("negative hex") << QByteArray("-0x10") << -16;
    QTest::addRow("blanks around") << QByteArray(" \t42 ") << 42;
    QTest::addRow("largest") << QByteArray("2147483647") << 2147483647;
    QTest::addRow("smallest") << QByteArray("-2147483648") << int(-2147483648LL);
    QTest::addRow("overflow") << QByteArray("2147483648") << kDefault;
    QTest::addRow("underflow") << QByteArray("-2147483649") << kDefault;
    QTest::addRow("long overflow") << QByteArray("99999999999999999999999") << kDefault;
    QTest::addRow("hex overflow") << QByteArray("0x100000000") << kDefault;
    QTest::addRow("garbage") << QByteArray("abc") << kDefault;
    QTest::addRow("trailing garbage") << QByteArray("12abc") << kDefault;
    QTest::addRow("inner blank") << QByteArray("1 2") << kDefault;
    QTest::addRow("empty") << QByteArray("") << kDefault;
    QTest::addRow("real") << QByteArray("1.5") << kDefault;
    QTest::addRow("prefix only") << QByteArray("0x") << kDefault;
    QTest::addRow("hex digits without prefix") << QByteArray("FF") << kDefault;
    QTest::addRow("two signs") << QByteArray("--5") << kDefault;
    QTest::addRow("hex with a sign after the prefix") << QByteArray("0x-5") << kDefault;
    QTest::addRow("chinese") << Gbk("十") << kDefault;
}

void tst_IniFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    // The value sits between "k=" and a CRLF. The next two checks show that a missing key and a
    // missing section both give the default.
    const IniFile ini(WriteFile("[S]\r\nk=" + value + "\r\n"));
    QCOMPARE(ini.ReadInteger("S", "k", 77), expected);
    QCOMPARE(ini.ReadInteger("S", "missing", 77), 77);
    QCOMPARE(ini.ReadInteger("Missing", "k", 77), 77);
}

void tst_IniFile::readBool_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    QTest::addRow("one") << QByteArray("1") << false << true;
    QTest::addRow("zero") << QByteArray("0") << true << false;
    // A bool is read as an integer where any non-zero value counts as true; a word that is no
    // number keeps the default.
    QTest::addRow("any non-zero") << QByteArray("5") << false << true;
    QTest::addRow("negative") << QByteArray("-1") << false << true;
    QTest::addRow("hex non-zero") << QByteArray("0x10") << false << true;
    QTest::addRow("word is no number, default true") << QByteArray("true") << true << true;
    QTest::addRow("word is no number, default false") << QByteArray("true") << false << false;
}

void tst_IniFile::readBool()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    const IniFile ini(WriteFile("[S]\nb=" + value + "\n"));
    QCOMPARE(ini.ReadBool("S", "b", defaultValue), expected);
}

void tst_IniFile::readFloat_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<double>("expected");
    // Matches the default passed in readFloat.
    constexpr double kDefault = -9.5;
    QTest::addRow("fifteen digits") << QByteArray("0.100000001490116") << 0.100000001490116;
    QTest::addRow("integer") << QByteArray("3") << 3.0;
    QTest::addRow("exponent") << QByteArray("-3.5e2") << -350.0;
    QTest::addRow("exponent with sign") << QByteArray("1.23456789012346E+17") << 1.23456789012346e17;
    QTest::addRow("blanks around") << QByteArray(" 2.25 ") << 2.25;
    // Only a full stop separates the fraction; "1,5" is refused as a whole and is not read as 1.
    QTest::addRow("comma separator") << QByteArray("1,5") << kDefault;
    QTest::addRow("not a number") << QByteArray("nan") << kDefault;
    QTest::addRow("infinite") << QByteArray("inf") << kDefault;
    QTest::addRow("out of range") << QByteArray("1e999") << kDefault;
    QTest::addRow("garbage") << QByteArray("1.5x") << kDefault;
    QTest::addRow("empty") << QByteArray("") << kDefault;
}

void tst_IniFile::readFloat()
{
    QFETCH(QByteArray, value);
    QFETCH(double, expected);
    const IniFile ini(WriteFile("[S]\r\nf=" + value + "\r\n"));
    QCOMPARE(ini.ReadFloat("S", "f", -9.5), expected);
}

void tst_IniFile::writeFloat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    // Written with fifteen significant digits, with trailing zeros dropped and an exponent form
    // for very large or small values; double(0.1f) thus becomes 0.100000001490116.
    QTest::addRow("single-precision 0.1") << double(0.1f) << QByteArray("0.100000001490116");
    QTest::addRow("whole") << 1.0 << QByteArray("1");
    QTest::addRow("negative") << -2.5 << QByteArray("-2.5");
    QTest::addRow("third") << 1.0 / 3.0 << QByteArray("0.333333333333333");
    QTest::addRow("large") << 123456789012345678.0 << QByteArray("1.23456789012346e+17");
    QTest::addRow("small") << 0.000012345 << QByteArray("1.2345e-05");
}

void tst_IniFile::writeFloat()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    // No file exists yet, so the written key creates its section in memory.
    IniFile ini(m_path);
    QVERIFY(ini.WriteFloat("S", "f", value));
    QCOMPARE(ini.ToBytes(), "[S]\r\nf=" + text + "\r\n");
    QVERIFY(ini.Save());
    const IniFile reread(m_path);
    // Fifteen significant digits bring a single-precision value back exactly.
    QCOMPARE(static_cast<float>(reread.ReadFloat("S", "f", 0)), static_cast<float>(value));
}

void tst_IniFile::writeIntegerAndBool()
{
    IniFile ini(m_path);
    QVERIFY(ini.WriteInteger("S", "i", -5));
    // 0x00FF8000 is written in decimal as 16744448.
    QVERIFY(ini.WriteInteger("S", "colour", 0x00FF8000));
    QVERIFY(ini.WriteBool("S", "on", true));
    QVERIFY(ini.WriteBool("S", "off", false));
    // A file built from nothing uses CRLF, and keys follow in the order they were written.
    QCOMPARE(ini.ToBytes(), QByteArray("[S]\r\ni=-5\r\ncolour=16744448\r\non=1\r\noff=0\r\n"));
    QCOMPARE(ini.ReadInteger("S", "i", 0), -5);
    QCOMPARE(ini.ReadBool("S", "on", false), true);
    QCOMPARE(ini.ReadBool("S", "off", true), false);
}

void tst_IniFile::textIsWrittenUpToItsFirstLineBreak_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    QTest::addRow("CR LF with a key after it") << "AA AF\r\nInjected=1"
                                               << "AA AF";
    QTest::addRow("LF with a section after it") << "hello\n[Injected]\nInjected=1"
                                                << "hello";
    QTest::addRow("lone CR") << "ab\rInjected=1"
                             << "ab";
    QTest::addRow("break first") << "\nInjected=1"
                                 << "";
    // The string is built with QChar(0) because a literal would end at the NUL.
    QTest::addRow("NUL ends it too") << QString("ab") + QChar(0) + "Injected=1"
                                     << "ab";
}

// Writing the line break itself would put lines of the caller's text into the file as keys and sections.
void tst_IniFile::textIsWrittenUpToItsFirstLineBreak()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    // The key already exists, so its value is replaced rather than a key added.
    IniFile ini(WriteFile("[S]\r\nt=old\r\n"));
    QVERIFY(ini.WriteString("S", "t", text));
    QVERIFY(ini.Save());
    const IniFile reread(m_path);
    QCOMPARE(reread.ReadString("S", "t", "default"), readBack);
    QVERIFY(!reread.HasKey("S", "Injected"));
    QVERIFY(!reread.HasKey("Injected", "Injected"));
    // The text read back is ASCII, so toLatin1 gives the exact bytes expected on disk.
    QCOMPARE(ReadFile(m_path), "[S]\r\nt=" + readBack.toLatin1() + "\r\n");
}

void tst_IniFile::readStringTrimsBlanks()
{
    // Blanks and tabs around both the key and the value are dropped; "empty=" gives an empty
    // string, not the default.
    const IniFile ini(WriteFile("[S]\n  key  =  two words \t\nempty=\n"));
    QCOMPARE(ini.ReadString("S", "key", "d"), QString("two words"));
    // The name asked for is trimmed too, so " key " finds "key".
    QCOMPARE(ini.ReadString("S", " key ", "d"), QString("two words"));
    QCOMPARE(ini.ReadString("S", "empty", "d"), QString(""));
    QCOMPARE(ini.ReadString("S", "missing", "d"), QString("d"));
}

void tst_IniFile::chineseNamesAndValuesRoundTripInCodePage936()
{
    IniFile ini(m_path);
    // Section, key and value all go to disk in code page 936.
    QVERIFY(ini.WriteString("波形设置", "通道1名称", "横滚角 ROL"));
    QVERIFY(ini.WriteInteger("波形设置", "通道1颜色", 255));
    QVERIFY(ini.Save());
    QCOMPARE(ReadFile(m_path), Gbk("[波形设置]\r\n通道1名称=横滚角 ROL\r\n通道1颜色=255\r\n"));
    const IniFile reread(m_path);
    QCOMPARE(reread.ReadString("波形设置", "通道1名称", ""), QString("横滚角 ROL"));
    QCOMPARE(reread.ReadInteger("波形设置", "通道1颜色", 0), 255);
}

// 0x5D (']') is a valid second byte in code page 936: "揮" is 0x93 0x5D.
void tst_IniFile::closingBracketAsSecondByteOfAChineseCharacter()
{
    // A byte-wise search for ']' would end this section name after the first byte of its first
    // character.
    IniFile ini(WriteFile(Gbk("[揮手]\r\n揮=1\r\n")));
    QCOMPARE(ini.ReadInteger("揮手", "揮", 0), 1);
    QVERIFY(ini.WriteInteger("揮手", "新", 2));
    QCOMPARE(ini.ToBytes(), Gbk("[揮手]\r\n揮=1\r\n新=2\r\n"));
}

void tst_IniFile::namesCompareCaseInsensitively()
{
    IniFile ini(WriteFile("[Main]\r\nBaudRate=9600\r\n"));
    QCOMPARE(ini.ReadInteger("MAIN", "baudrate", 0), 9600);
    // Lookup ignores case for both the section and the key.
    QVERIFY(ini.WriteInteger("main", "BAUDRATE", 115200));
    // The existing line keeps its spelling; only its value changes.
    QCOMPARE(ini.ToBytes(), QByteArray("[Main]\r\nBaudRate=115200\r\n"));
}

void tst_IniFile::firstOfDuplicateKeysAndSectionsWins()
{
    // Only the first "[S]" and its first "k" are used, so "x", which sits under the second "[S]",
    // reads as the default 0, and the write changes only the first "k".
    IniFile ini(WriteFile("[S]\nk=1\nk=2\n[S]\nk=3\nx=4\n"));
    QCOMPARE(ini.ReadInteger("S", "k", 0), 1);
    QCOMPARE(ini.ReadInteger("S", "x", 0), 0);
    QVERIFY(ini.WriteInteger("S", "k", 9));
    QCOMPARE(ini.ToBytes(), QByteArray("[S]\nk=9\nk=2\n[S]\nk=3\nx=4\n"));
}

// Each row holds a name that is empty, blank, would break the line format, or cannot be encoded;
// both kinds of write must refuse it and leave the bytes as they were.
void tst_IniFile::badNamesAreRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addRow("empty section") << ""
                                   << "k";
    QTest::addRow("blank section") << "  "
                                   << "k";
    QTest::addRow("bracket in section") << "a]b"
                                        << "k";
    QTest::addRow("line break in section") << "a\r\nb"
                                           << "k";
    QTest::addRow("empty key") << "S"
                               << "";
    QTest::addRow("equals sign in key") << "S"
                                        << "a=b";
    QTest::addRow("comment key") << "S"
                                 << ";k";
    QTest::addRow("section-like key") << "S"
                                      << "[k]";
    QTest::addRow("line break in key") << "S"
                                       << "a\nb";
    QTest::addRow("key outside the code page") << "S"
                                               << "😀";
}

void tst_IniFile::badNamesAreRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    IniFile ini(WriteFile("[S]\r\nk=1\r\n"));
    QVERIFY(!ini.WriteInteger(section, key, 5));
    QVERIFY(!ini.WriteString(section, key, "x"));
    QCOMPARE(ini.ToBytes(), QByteArray("[S]\r\nk=1\r\n"));
}

void tst_IniFile::untouchedLinesStayByteForByte()
{
    // Mixes comment lines, blank lines, a line without '=', LF-only lines, bytes that are not
    // valid code page 936, an empty key and a last line with no line break.
    const QByteArray before =
        "; settings of the terminal\r\n"
        "\r\n"
        "[First]\r\n"
        "  Spaced Key = 12   ; not a comment, part of the value\r\n"
        "garbage line without equals\r\n"
        "Changed=old\r\n"
        "# hash comment\r\n"
        "\r\n"
        "[Second]\n"
        "unix=1\n"
        "bad bytes=\xff\x80\xb4\n"
        "=no key\r\n"
        "[Third]\r\n"
        "last=no line break";
    IniFile ini(WriteFile(before));
    // Changed is rewritten in place, and Added goes after the last non-blank line of First, before
    // its blank line. The final line gets a CRLF before AddedAtEnd follows it, and Fourth is a new
    // section appended at the end.
    QVERIFY(ini.WriteString("First", "Changed", "new"));
    QVERIFY(ini.WriteInteger("First", "Added", 7));
    QVERIFY(ini.WriteInteger("Third", "AddedAtEnd", 8));
    QVERIFY(ini.WriteBool("Fourth", "NewSection", true));
    QVERIFY(ini.Save());
    const QByteArray after =
        "; settings of the terminal\r\n"
        "\r\n"
        "[First]\r\n"
        "  Spaced Key = 12   ; not a comment, part of the value\r\n"
        "garbage line without equals\r\n"
        "Changed=new\r\n"
        "# hash comment\r\n"
        "Added=7\r\n"
        "\r\n"
        "[Second]\n"
        "unix=1\n"
        "bad bytes=\xff\x80\xb4\n"
        "=no key\r\n"
        "[Third]\r\n"
        "last=no line break\r\n"
        "AddedAtEnd=8\r\n"
        "[Fourth]\r\n"
        "NewSection=1\r\n";
    QCOMPARE(ReadFile(m_path), after);
    const IniFile reread(m_path);
    // A ';' inside a value is kept as part of the value.
    QCOMPARE(reread.ReadString("First", "Spaced Key", ""), QString("12   ; not a comment, part of the value"));
    // As expected here, 0xFF and the lone trailing 0xB4 read as U+FFFD, while 0x80 reads as the
    // euro sign.
    QCOMPARE(reread.ReadString("Second", "bad bytes", ""), QString("\uFFFD€\uFFFD"));
}

void tst_IniFile::unchangedFileSavesIdentically_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Line breaks of all three kinds, including a lone CR, must come back as they were.
    QTest::addRow("mixed line breaks") << QByteArray("[a]\r\nx=1\ny=2\rz=3\r\n\r\n\n");
    QTest::addRow("no final line break") << QByteArray("[a]\r\nx=1");
    // The explicit length of 10 is needed because the literal holds NUL bytes.
    QTest::addRow("binary with NUL bytes") << QByteArray("\x00\x01[\x00]=\r\x7f\xff\xb4", 10);
    QTest::addRow("only line breaks") << QByteArray("\r\n\r\r\n\n");
    QTest::addRow("empty") << QByteArray();
}

// A Save without any change writes back exactly the bytes that were read.
void tst_IniFile::unchangedFileSavesIdentically()
{
    QFETCH(QByteArray, bytes);
    IniFile ini(WriteFile(bytes));
    QVERIFY(ini.Save());
    QCOMPARE(ReadFile(m_path), bytes);
}

void tst_IniFile::binaryGarbageIsSkippedAndKept()
{
    // The fixed seed gives the same 64 KiB of garbage on every run.
    QRandomGenerator random(936);
    QByteArray garbage(64 * 1024, Qt::Uninitialized);
    for (char& byte : garbage) {
        byte = static_cast<char>(random.bounded(256));
    }
    IniFile ini(WriteFile(garbage));
    QVERIFY(ini.IsReadable());
    // Nothing in random bytes is taken as this section, so the default 3 comes back.
    QCOMPARE(ini.ReadInteger("测试", "值", 3), 3);
    QVERIFY(ini.WriteInteger("测试", "值", 4));
    QVERIFY(ini.Save());
    const QByteArray saved = ReadFile(m_path);
    // The garbage stays in front; only a line break may have been added to its last line.
    QVERIFY(saved.startsWith(garbage));
    const IniFile reread(m_path);
    QCOMPARE(reread.ReadInteger("测试", "值", 3), 4);
}

void tst_IniFile::missingFileReadsEmptyAndIsCreatedOnSave()
{
    IniFile ini(m_path);
    // A file that does not exist counts as readable and empty, not as an error.
    QVERIFY(ini.IsReadable());
    QCOMPARE(ini.ReadString("S", "k", "default"), QString("default"));
    QVERIFY(ini.ToBytes().isEmpty());
    QVERIFY(ini.WriteInteger("S", "k", 1));
    QVERIFY2(ini.Save(), qPrintable(ini.ErrorString()));
    QCOMPARE(ReadFile(m_path), QByteArray("[S]\r\nk=1\r\n"));
}

// A regular file where the folder should be: no one, not even root, can create a file inside it.
void tst_IniFile::saveIntoAFolderThatCannotExistFails()
{
    const QString notAFolder = m_dir->filePath("plain-file");
    {
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    IniFile ini(notAFolder + "/TEST.INI");
    QVERIFY(ini.WriteInteger("S", "k", 1));
    QVERIFY(!ini.Save());
    QVERIFY(!ini.ErrorString().isEmpty());
    // No temporary or partly written file is left in the test folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"plain-file"});
    QCOMPARE(ReadFile(notAFolder), QByteArray());
}

void tst_IniFile::unreadableFileIsNotOverwritten()
{
    QVERIFY(QDir().mkpath(m_path));  // a folder stands where the file should be
    IniFile ini(m_path);
    // A folder cannot be read as a settings file. Writes still succeed in memory, but Save refuses
    // and leaves the folder in place.
    QVERIFY(!ini.IsReadable());
    QCOMPARE(ini.ReadInteger("S", "k", 5), 5);
    QVERIFY(ini.WriteInteger("S", "k", 1));
    QVERIFY(!ini.Save());
    QVERIFY(!ini.ErrorString().isEmpty());
    QVERIFY(QFileInfo(m_path).isDir());
}

void tst_IniFile::fileFarLargerThanOursIsRefusedAndLeftAlone_data()
{
    QTest::addColumn<QByteArray>("filler");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("readable");
    QTest::addRow("10 MB of line breaks") << QByteArray("\r\n") << qint64{10} * 1024 * 1024 << false;
    QTest::addRow("10 MB of k=v lines") << QByteArray("k=v\r\n") << qint64{10} * 1024 * 1024 << false;
    // The limit is inclusive: a file of exactly kMaxFileBytes is read, while one byte more is
    // refused.
    QTest::addRow("one byte beyond the limit") << QByteArray("\n") << IniFile::kMaxFileBytes + 1 << false;
    QTest::addRow("line breaks up to the limit") << QByteArray("\n") << IniFile::kMaxFileBytes << true;
}

// Whatever the filler, the file ends in "[S]\nk=5\n", which a file that is read finds.
void tst_IniFile::fileFarLargerThanOursIsRefusedAndLeftAlone()
{
    QFETCH(QByteArray, filler);
    QFETCH(qint64, size);
    QFETCH(bool, readable);
    const QByteArray tail = "[S]\nk=5\n";
    // Repeats the filler past the size, cuts it to leave room for the 8-byte tail, then adds the
    // tail. For "k=v\r\n" at 10 MiB (10485760), that is 2097153 copies cut to 10485752 bytes, plus
    // the tail.
    QByteArray bytes = filler.repeated(size / filler.size() + 1).left(size - tail.size()) + tail;
    QCOMPARE(bytes.size(), size);

    IniFile ini(WriteFile(bytes));
    QCOMPARE(ini.IsReadable(), readable);
    QCOMPARE(ini.ReadInteger("S", "k", 7), readable ? 5 : 7);
    QVERIFY(ini.WriteInteger("S", "added", 1));
    QCOMPARE(ini.Save(), readable);
    if (readable) {
        QVERIFY(ini.ErrorString().isEmpty());
        // The appended key ends in "\n" like the file's own lines, not the CRLF that a new file
        // gets.
        QCOMPARE(ReadFile(m_path), bytes + "added=1\n");
    } else {
        // A refused file's error names its limit, and the file on disk stays byte for byte.
        QVERIFY(ini.ErrorString().contains(QStringLiteral("1 MB")));
        QCOMPARE(ReadFile(m_path), bytes);
    }
}

// A file near the limit with thousands of sections: every key is found in its own section whatever the
// case of its name, and a key added to an early section goes in its place.
void tst_IniFile::largeFileIsFoundThroughItsIndex()
{
    QByteArray bytes;
    int sections = 0;
    qsizetype endOfSection3 = 0;
    // Each section is 20 keys followed by a blank line; the loop stops once the file passes 900000
    // bytes.
    while (bytes.size() < 900'000) {
        bytes += "[Sec" + QByteArray::number(sections) + "]\r\n";
        for (int k = 0; k < 20; ++k) {
            bytes += "Key" + QByteArray::number(k) + "=" + QByteArray::number(sections * 100 + k) + "\r\n";
        }
        bytes += "\r\n";
        if (sections == 3) {
            // Points just before section 3's blank line, where a new key of that section is
            // expected to go.
            endOfSection3 = bytes.size() - 2;
        }
        ++sections;
    }
    IniFile ini(WriteFile(bytes));
    QVERIFY(ini.IsReadable());
    // Every seventh section is sampled, with both names spelled in a different case from the file.
    for (int section = 0; section < sections; section += 7) {
        for (const int k : {0, 9, 19}) {
            const QString name = QStringLiteral("sec%1").arg(section);
            QCOMPARE(ini.ReadInteger(name, QStringLiteral("KEY%1").arg(k), -1), section * 100 + k);
        }
    }
    // The section one past the last does not exist, and section 3 has no Key20.
    QVERIFY(!ini.HasKey(QStringLiteral("Sec%1").arg(sections), "Key0"));
    QVERIFY(!ini.HasKey("Sec3", "Key20"));
    QVERIFY(ini.WriteInteger("Sec3", "Added", 1));
    QVERIFY(ini.WriteInteger("Sec3", "Key5", 55));
    QCOMPARE(ini.ReadInteger("Sec3", "Added", 0), 1);
    QByteArray expected = bytes;
    expected.insert(endOfSection3, "Added=1\r\n");
    expected.replace("Key5=305\r\n", "Key5=55\r\n");
    QCOMPARE(ini.ToBytes(), expected);
}

// Defines main without a GUI application; the slots defined after it still run, since main only
// needs the class.
QTEST_GUILESS_MAIN(tst_IniFile)
// Ten groups of PID values are about 7 KB; the disk fills after 1 KB of the new file. The old file stays
// whole, the save says so and why, and no half-written file is left beside it.
void tst_IniFile::saveOnAFullDiskKeepsTheOldFile()
{
    QByteArray bytes;
    for (int group = 0; group < 10; ++group) {
        bytes += "[PID Group:" + QByteArray::number(group) + "]\r\n";
        for (int key = 0; key < 51; ++key) {
            bytes += "KEY" + QByteArray::number(key) + "=" + QByteArray::number(1000 + key) + "\r\n";
        }
    }
    // The file is larger than the 1024-byte limit below, so the save cannot finish within it.
    QVERIFY(bytes.size() > 4096);
    IniFile ini(WriteFile(bytes));
    QVERIFY(ini.WriteInteger("PID Group:3", "KEY7", 5));
    {
        // Scoped so that the limit ends before the retry further down.
        telsoren::testing::FullDisk full(1024);
        QVERIFY(full.Ok());
        QVERIFY(!ini.Save());
    }
    // The error carries the system's message for EFBIG.
    QVERIFY2(ini.ErrorString().contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(ini.ErrorString()));
    QCOMPARE(ReadFile(m_path), bytes);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"TEST.INI"});
    // Once the limit is gone, the same object saves; the pending change is kept after the failed
    // Save.
    QVERIFY2(ini.Save(), qPrintable(ini.ErrorString()));
    QCOMPARE(IniFile(m_path).ReadInteger("PID Group:3", "KEY7", 0), 5);
}

// A settings file planted as a link to a file elsewhere: read through, never written through.
void tst_IniFile::saveNeverWritesThroughALink()
{
    // The target lives in a separate folder, so nothing in m_dir could be mistaken for it.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("precious.txt");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[S]\nk=5\n");
    }
    // m_path becomes a symbolic link to the target.
    QVERIFY(QFile::link(target, m_path));
    IniFile ini(m_path);
    QVERIFY(ini.IsReadable());
    QCOMPARE(ini.ReadInteger("S", "k", 0), 5);
    QVERIFY(ini.WriteInteger("S", "k", 6));
    QVERIFY(!ini.Save());
    // Save refuses the link and says so in its error, leaving the target's contents and the link
    // itself as they were.
    QVERIFY2(ini.ErrorString().contains(QStringLiteral("符号链接")), qPrintable(ini.ErrorString()));
    QCOMPARE(ReadFile(target), QByteArray("[S]\nk=5\n"));
    QVERIFY(QFileInfo(m_path).isSymLink());
}

// A FIFO stands where the file should be: start-up must neither block on it nor replace it.
void tst_IniFile::fifoIsRefusedWithoutBlocking()
{
    QVERIFY(telsoren::testing::MakeFifo(m_path));
    std::atomic<bool> done{false};
    std::unique_ptr<IniFile> ini;
    {
        // Built on another thread, because opening a FIFO for reading can block until a writer
        // appears.
        std::thread reader([&] {
            ini = std::make_unique<IniFile>(m_path);
            done = true;
        });
        // A reader that did block is freed, so that the test fails rather than hangs.
        const auto join = qScopeGuard([&] {
            while (!done) {
                telsoren::testing::ReleaseFifoReader(m_path);
                std::this_thread::yield();
            }
            reader.join();
        });
        // Waits up to 10 seconds for the constructor to return.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    }
    QVERIFY(!ini->IsReadable());
    // The error states that the path is not a regular file.
    QVERIFY2(ini->ErrorString().contains(QStringLiteral("不是普通文件")), qPrintable(ini->ErrorString()));
    QVERIFY(ini->WriteInteger("S", "k", 1));
    QVERIFY(!ini->Save());
    // The refused save leaves the FIFO in place.
    QVERIFY(telsoren::testing::IsFifo(m_path));
}

#include "tst_ini_file.moc"
