/*
 * Qt Test cases for the flight-controller settings window, mostly run against a fixture that
 * starts the program with a simulated FC and counts the bytes the program transmits. Each test
 * presses controls by object name. It then compares the main log since a mark, the change in the
 * transmit count, and what the simulator holds afterwards (gains, frame statistics, its own log).
 * init gives each test function a new fixture and cleanup destroys it, so no simulator, file or
 * count carries over between tests. The last test builds the program directly on a
 * pseudo-terminal, so it can feed raw uplink frames to the decoder.
 */
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>

#include "../file_faults.h"
#include "../link/link_fakes.h"
#include "../link/pty_pair.h"
#include "fc_app_fixture.h"
#include "fcconfig/pid_groups.h"
#include "fcconfig/tform_set.h"
#include "link/pid_table.h"
#include "widgets/numeric_readout.h"
#include "widgets/radio_group.h"

using namespace telsoren;
using fcconfig_test::FcAppFixture;
using link::testing::UplinkFrameBytes;
using namespace std::chrono_literals;

namespace {

// For waits that nothing answers: how many run out matters, not how long each takes.
constexpr std::chrono::milliseconds kShortAckWait = 100ms;

constexpr char kSet[] = "TForm_set";

// Expected log of a write with no retries: for frames 1 to 6, a send line followed by its success
// line, twelve lines in all.
QStringList StartAndSuccessLines()
{
    QStringList lines;
    for (int k = 1; k <= 6; ++k) {
        lines << QStringLiteral("发送PID数据帧%1....").arg(k) << QStringLiteral("PID数据帧%1发送成功！").arg(k);
    }
    return lines;
}

// Gives text followed by each number from `from` to `to` inclusive. For example ("发送出错，重试", 1, 5)
// gives five lines ending in 1 to 5. The list is empty when from > to.
QStringList Numbered(const QString& text, int from, int to)
{
    QStringList lines;
    for (int a = from; a <= to; ++a) {
        lines << text + QString::number(a);
    }
    return lines;
}

// Distinct values over the whole range, above 32767 included.
std::array<int, link::PidTable::kCount> SampleValues()
{
    std::array<int, link::PidTable::kCount> values{};
    for (int i = 0; i < link::PidTable::kCount; ++i) {
        // No index here is large enough for the modulo to wrap: the largest product, 50 * 1297 + 7
        // = 64857, is below 65501. The values therefore rise strictly and stay within the spin
        // range of 0 to 65500.
        values[size_t(i)] = (i * 1297 + 7) % 65501;
    }
    // Index 0 gets the spin maximum and index 1 gets 32768, the first value with the high bit set.
    // Neither equals any other entry: 32768 would need i * 1297 + 7 = 32768, which has no
    // whole-number i.
    values[0] = 65500;
    values[1] = 32768;
    return values;
}

}  // namespace

class tst_TFormSet : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutAndSpinEdits();
    void pidWriteEveryFrameAcknowledged();
    void pidWriteFailures_data();
    void pidWriteFailures();
    void secondPressSupersedes();
    void portClosedDuringTransfer_data();
    void portClosedDuringTransfer();
    void readBackFillsTheSpinEdits();
    void groupFileRoundTrip();
    void groupLoadCases_data();
    void groupLoadCases();
    void groupSaveFailureKeepsTheFileAndSaysWhy_data();
    void groupSaveFailureKeepsTheFileAndSaysWhy();
    void calibrationButtons();
    void offsetsAndReadBackFromTheDecoder();

private:
    QSpinBox* Spin(int index)
    {
        // The index is a position in link::PidTable::Names(), so spin edit i is the one holding
        // table value i.
        const auto name = link::PidTable::Names()[size_t(index)];
        return m_fc->Control<QSpinBox>(kSet, std::string(name).c_str());
    }
    void SetSpins(const std::array<int, link::PidTable::kCount>& values)
    {
        for (int i = 0; i < link::PidTable::kCount; ++i) {
            Spin(i)->setValue(values[size_t(i)]);
        }
    }
    fcconfig::TForm_set* Window() { return static_cast<fcconfig::TForm_set*>(m_fc->Window(kSet)); }
    bool WaitForEnd()
    {
        // Polls until no writer thread is alive, giving up after 20 s. It returns false on
        // time-out so the QVERIFY fails instead of the test hanging.
        return QTest::qWaitFor([this] { return !Window()->Writer().AnyThreadAlive(); }, 20000);
    }

    std::unique_ptr<FcAppFixture> m_fc;
};

// QtTest runs init before every test function, so each one starts with its own fixture and files.
void tst_TFormSet::init() { m_fc = std::make_unique<FcAppFixture>(); }

void tst_TFormSet::cleanup() { m_fc.reset(); }

void tst_TFormSet::layoutAndSpinEdits()
{
    fcsim::SimConfig config;
    QVERIFY(m_fc->Start(config, false));
    QWidget* window = m_fc->Window(kSet);
    QCOMPARE(window->windowTitle(), QStringLiteral("飞控设置"));
    QCOMPARE(window->size(), QSize(887, 272));
    for (int i = 0; i < link::PidTable::kCount; ++i) {
        QSpinBox* spin = Spin(i);
        QCOMPARE(spin->minimum(), 0);
        QCOMPARE(spin->maximum(), 65500);
        QCOMPARE(spin->value(), 0);
    }
    auto* groups = m_fc->Control<widgets::RadioGroup>(kSet, "rg_pidgroupnum");
    QCOMPARE(groups->property("currentIndex").toInt(), 0);
    QCOMPARE(groups->Count(), 10);
    const struct {
        const char* name;
        const char* caption;
    } buttons[] = {{"btn_pidgroup_read", "读PID"},   {"btn_pidgroup_write", "存PID"}, {"btn_read_pidset", "读取飞控"},
                   {"btn_write_pidset", "写入飞控"}, {"btn_calacc", "加速度矫正"},    {"btn_calgyr", "陀螺仪矫正"},
                   {"btn_calmag", "罗盘矫正"},       {"btn_calalt", "气压计归零"},    {"btn_read_offset", "读"},
                   {"btn_write_offset", "写"},       {"btn_read_funset", "读取设置"}, {"btn_write_funset", "写入设置"}};
    for (const auto& b : buttons) {
        QCOMPARE(m_fc->Control<QAbstractButton>(kSet, b.name)->text(), QString::fromUtf8(b.caption));
    }

    // Digits only, and a value typed past the range is held to it when the box loses the focus.
    window->show();
    QSpinBox* spin = Spin(4);
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, "-12a");
    QCOMPARE(spin->text(), QStringLiteral("12"));
    spin->selectAll();
    // The spin box may refuse the fifth digit while typing and keep 7000, or clamp the value to
    // 65500 when focus moves away; the check below accepts either.
    QTest::keyClicks(spin, "70000");
    Spin(5)->setFocus();
    QVERIFY(spin->value() <= 65500);
    // The values go out from the PID table the spin edits show; with the port closed there is nothing to build.
    QVERIFY(!Window()->ReadGroupValues(1, {}).has_value());

    // Controls the FC gives nothing to do are off and say why; they send nothing.
    const int tx = m_fc->TxCount();
    // The quad switch is only checked for being off and for its tooltip. The four buttons are also
    // clicked below, and the transmit count must not change.
    for (const char* name :
         {"btn_read_offset", "btn_write_offset", "btn_read_funset", "btn_write_funset", "iSwitchQuad_offset"}) {
        auto* control = m_fc->Control<QWidget>(kSet, name);
        QVERIFY2(!control->isEnabled(), name);
        QVERIFY2(control->toolTip().contains(QStringLiteral("不提供")), name);
    }
    for (const char* name : {"btn_read_offset", "btn_write_offset", "btn_read_funset", "btn_write_funset"}) {
        m_fc->Click(kSet, name);
    }
    QCOMPARE(m_fc->TxCount(), tx);
    // The calibration commands look like the buttons they are.
    for (const char* name : {"btn_calacc", "btn_calgyr", "btn_calmag", "btn_calalt"}) {
        QVERIFY2(!m_fc->Control<QPushButton>(kSet, name)->isFlat(), name);
    }
}

void tst_TFormSet::pidWriteEveryFrameAcknowledged()
{
    fcsim::SimConfig config;
    config.rates.factor = 0.1;
    QVERIFY(m_fc->Start(config));
    const auto values = SampleValues();
    SetSpins(values);
    m_fc->Mark();
    const int tx = m_fc->TxCount();
    m_fc->Click(kSet, "btn_write_pidset");
    // Waits up to 10 s for the log since the mark to equal exactly those twelve lines; an extra
    // retry line would fail it.
    QTRY_COMPARE_WITH_TIMEOUT(m_fc->LogSinceMark(), StartAndSuccessLines(), 10000);
    QVERIFY(WaitForEnd());
    // Five 23-byte frames and a 17-byte last frame make 132 bytes. Any resend would add 23 or 17
    // more.
    QCOMPARE(m_fc->TxCount() - tx, 5 * 23 + 17);
    m_fc->StopSimulator();
    // The gains are read only after the simulator has stopped, so nothing changes them while they
    // are compared.
    const auto& gains = m_fc->Sim().Gains();
    for (int i = 0; i < link::PidTable::kCount; ++i) {
        // The gains are unsigned 16-bit, so 65500 and 32768 must come back unchanged rather than
        // negative.
        QCOMPARE(int(gains[size_t(i)]), values[size_t(i)]);
    }
}

void tst_TFormSet::pidWriteFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("txBytes");

    const QString start1 = QStringLiteral("发送PID数据帧1....");
    // Each of the five attempts rewrites frame 1 and its wait runs out, so 5 * 23 = 115 bytes go
    // out and nothing follows.
    QTest::addRow("no answer: five time-outs, every write counted")
        << "mute"
        << (QStringList{start1} + Numbered(QStringLiteral("发送出错，重试"), 1, 5) << QStringLiteral("发送失败!"))
        << 5 * 23;
    // Answers do arrive here but are never accepted, which produces the same five attempts of
    // frame 1 and the same byte count.
    QTest::addRow("answer with a high byte never matches")
        << "ackHigh"
        << (QStringList{start1} + Numbered(QStringLiteral("校验出错，重试"), 1, 5) << QStringLiteral("发送失败!"))
        << 5 * 23;
    QStringList late = StartAndSuccessLines();
    // The retry line goes at index 1, between frame 1's send line and its success line. The one
    // extra 23-byte frame 1 gives 6 * 23 + 17 = 155 bytes.
    late.insert(1, QStringLiteral("发送出错，重试1"));
    QTest::addRow("late answer is taken by the second attempt") << "slow" << late << 6 * 23 + 17;
}

void tst_TFormSet::pidWriteFailures()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, lines);
    QFETCH(int, txBytes);
    fcsim::SimConfig config;
    config.rates.factor = 0.1;
    config.faults.mute = fault == "mute";
    config.faults.ackHigh = fault == "ackHigh" ? 0x01 : 0;
    config.faults.slowAcks = fault == "slow" ? 1 : 0;
    config.faults.lateAckMs = 1200;
    QVERIFY(m_fc->Start(config));
    // Only the silent row shortens the wait. In the slow row, an answer arriving 1200 ms late must
    // miss the first one-second wait and land in the second, so the default wait has to stay.
    if (fault == "mute") {
        Window()->Writer().SetAckWait(kShortAckWait);
    }
    SetSpins(SampleValues());
    m_fc->Mark();
    const int tx = m_fc->TxCount();
    m_fc->Click(kSet, "btn_write_pidset");
    QVERIFY(WaitForEnd());
    QTRY_COMPARE(m_fc->LogSinceMark(), lines);
    QCOMPARE(m_fc->TxCount() - tx, txBytes);
    m_fc->StopSimulator();
    // Frames after a failed one are never sent.
    const auto& stats = m_fc->Sim().Stats();
    QCOMPARE(stats.framesReceived[0x11] > 0, fault == "slow");
}

void tst_TFormSet::secondPressSupersedes()
{
    fcsim::SimConfig config;
    config.rates.factor = 0.1;
    config.faults.mute = true;
    QVERIFY(m_fc->Start(config));
    m_fc->Mark();
    const int tx = m_fc->TxCount();
    m_fc->Click(kSet, "btn_write_pidset");
    // Waiting for frame 1's 23 bytes means the second press arrives while the first transfer is
    // waiting for its answer.
    QTRY_COMPARE(m_fc->TxCount() - tx, 23);
    // The first transfer still waits its full second; the one that replaces it need not.
    Window()->Writer().SetAckWait(kShortAckWait);
    m_fc->Click(kSet, "btn_write_pidset");
    QVERIFY(WaitForEnd());
    // The first transfer wrote nothing more after the second press: one start line, one frame.
    const QString start1 = QStringLiteral("发送PID数据帧1....");
    // Both presses log a start line, but only the second transfer logs retries. The bytes are one
    // frame from the first press and five from the second: 6 * 23.
    QTRY_COMPARE(m_fc->LogSinceMark(), (QStringList{start1, start1} + Numbered(QStringLiteral("发送出错，重试"), 1, 5)
                                        << QStringLiteral("发送失败!")));
    QCOMPARE(m_fc->TxCount() - tx, 6 * 23);
}

void tst_TFormSet::portClosedDuringTransfer_data()
{
    QTest::addColumn<bool>("afterFirstWrite");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("txBytes");
    const QString start1 = QStringLiteral("发送PID数据帧1....");
    // The frame's build finds the port closed: the transfer ends after its start line, silently.
    QTest::addRow("before the first build") << false << QStringList{start1} << 0;
    // Closed while the answer is awaited: the attempts run out without writing.
    QTest::addRow("while waiting for the answer")
        << true
        << (QStringList{start1} + Numbered(QStringLiteral("发送出错，重试"), 1, 5) << QStringLiteral("发送失败!"))
        << 23;
}

void tst_TFormSet::portClosedDuringTransfer()
{
    QFETCH(bool, afterFirstWrite);
    QFETCH(QStringList, lines);
    QFETCH(int, txBytes);
    fcsim::SimConfig config;
    config.rates.factor = 0.1;
    config.faults.mute = true;
    QVERIFY(m_fc->Start(config));
    m_fc->Mark();
    const int tx = m_fc->TxCount();
    m_fc->Click(kSet, "btn_write_pidset");
    // In the first row the port is closed right after the click, before frame 1 is built. In the
    // second row it closes only after frame 1 has gone out.
    if (afterFirstWrite) {
        QTRY_COMPARE(m_fc->TxCount() - tx, 23);
    }
    m_fc->App().MainWindow().ToggleComOpen();
    QTRY_VERIFY(!m_fc->App().Port().IsOpen());
    QVERIFY(WaitForEnd());
    QTRY_COMPARE(m_fc->LogSinceMark(), lines);
    QCOMPARE(m_fc->TxCount() - tx, txBytes);
}

void tst_TFormSet::readBackFillsTheSpinEdits()
{
    fcsim::SimConfig config;
    config.rates.factor = 0.1;
    const auto values = SampleValues();
    // The FC holds values above 32767, as written by an earlier session.
    QVERIFY(m_fc->Start(config, true, [&](fcsim::FcSimulator& sim) {
        // The gains are preset before the program starts. Casting to uint16_t keeps 65500 and
        // 32768 as they are.
        std::array<uint16_t, fcsim::FcSimulator::kPidGains> gains{};
        for (size_t i = 0; i < gains.size(); ++i) {
            gains[i] = uint16_t(values[i]);
        }
        sim.SetGains(gains);
    }));
    const int tx = m_fc->TxCount();
    m_fc->Mark();
    m_fc->Click(kSet, "btn_read_pidset");
    // Compared without waiting: the line is already in the log by the time Click returns.
    QCOMPARE(m_fc->LogSinceMark(), QStringList{QStringLiteral("已发送读取飞控PID命令")});
    // Waits on the last spin edit; once that one shows its value, the loop compares every spin
    // edit without waiting.
    QTRY_COMPARE(Spin(50)->value(), values[50]);
    for (int i = 0; i < link::PidTable::kCount; ++i) {
        QCOMPARE(Spin(i)->value(), values[size_t(i)]);
    }
    // Only the 6-byte read command goes out.
    QCOMPARE(m_fc->TxCount() - tx, 6);
}

void tst_TFormSet::groupFileRoundTrip()
{
    fcsim::SimConfig config;
    QVERIFY(m_fc->Start(config, false));
    const QString path = m_fc->FilePath(QStringLiteral("PID_SET.INI"));
    // The existing file uses CRLF and holds group 0 plus an unrelated section; the save must leave
    // every byte of it in place.
    const QByteArray before = "[PID Group:0]\r\nROL_P=7\r\n[Other]\r\nkey=1\r\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    const auto values = SampleValues();
    SetSpins(values);
    // Group 2 is not in the file, so its section has to be appended after what is already there.
    m_fc->Control<widgets::RadioGroup>(kSet, "rg_pidgroupnum")->setProperty("currentIndex", 2);
    m_fc->Click(kSet, "btn_pidgroup_write");

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // What was there stays byte for byte; the group's section follows with its 51 keys in order.
    QVERIFY(written.startsWith(before));
    // 52 lines: the section header and one line per key. Each line is trimmed, so CRLF and LF
    // endings compare alike.
    QList<QByteArray> lines = written.mid(before.size()).trimmed().split('\n');
    QCOMPARE(lines.size(), 52);
    QCOMPARE(lines[0].trimmed(), QByteArray("[PID Group:2]"));
    const QStringList& keys = fcconfig::PidGroupKeys();
    QCOMPARE(keys.first(), QStringLiteral("ROL_P"));
    QCOMPARE(keys[3], QStringLiteral("PIT_P"));
    QCOMPARE(keys.last(), QStringLiteral("PID12_D"));
    for (int i = 0; i < link::PidTable::kCount; ++i) {
        QCOMPARE(lines[i + 1].trimmed(), (keys[i] + '=' + QString::number(values[size_t(i)])).toLatin1());
    }

    // Zeroing every spin edit makes the read have to restore each value from the file.
    SetSpins({});
    m_fc->Click(kSet, "btn_pidgroup_read");
    for (int i = 0; i < link::PidTable::kCount; ++i) {
        QCOMPARE(Spin(i)->value(), values[size_t(i)]);
    }
    // Group 0 in the file names only ROL_P = 7, so every other key loads as 0, as the second spin
    // edit shows.
    m_fc->Control<widgets::RadioGroup>(kSet, "rg_pidgroupnum")->setProperty("currentIndex", 0);
    m_fc->Click(kSet, "btn_pidgroup_read");
    QCOMPARE(Spin(0)->value(), 7);
    QCOMPARE(Spin(1)->value(), 0);
}

void tst_TFormSet::groupLoadCases_data()
{
    QTest::addColumn<QByteArray>("file");  ///< empty: no file at all
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");
    QTest::addRow("missing file loads zeros") << QByteArray() << 0 << "ROL_P" << 0;
    QTest::addRow("group never saved loads zeros") << QByteArray("[PID Group:1]\nROL_P=9\n") << 0 << "ROL_P" << 0;
    QTest::addRow("missing key loads zero") << QByteArray("[PID Group:4]\nROL_P=9\n") << 4 << "PIT_P" << 0;
    QTest::addRow("above the range is held to 65500")
        << QByteArray("[PID Group:0]\nPIT_I=70000\n") << 0 << "PIT_I" << 65500;
    QTest::addRow("negative is held to 0") << QByteArray("[PID Group:0]\nYAW_P=-5\n") << 0 << "YAW_P" << 0;
    // 0x96 is 9 * 16 + 6 = 150.
    QTest::addRow("hexadecimal with 0x") << QByteArray("[PID Group:9]\nYAW_D=0x96\n") << 9 << "YAW_D" << 150;
    QTest::addRow("text that is not a number loads zero")
        << QByteArray("[PID Group:0]\nPID12_D=abc\n") << 0 << "PID12_D" << 0;
    QTest::addRow("last key of the last group") << QByteArray("[PID Group:9]\nPID12_D=321\n") << 9 << "PID12_D" << 321;
}

void tst_TFormSet::groupLoadCases()
{
    QFETCH(QByteArray, file);
    QFETCH(int, group);
    QFETCH(QString, key);
    QFETCH(int, expected);
    fcsim::SimConfig config;
    config.rates.factor = 0.1;
    QVERIFY(m_fc->Start(config));
    if (!file.isEmpty()) {
        QFile ini(m_fc->FilePath(QStringLiteral("PID_SET.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(file);
    }
    std::array<int, link::PidTable::kCount> preset{};
    // 5 is no row's expected value, so any spin edit that still shows 5 was not set by the load.
    preset.fill(5);
    SetSpins(preset);
    m_fc->Control<widgets::RadioGroup>(kSet, "rg_pidgroupnum")->setProperty("currentIndex", group);
    const int tx = m_fc->TxCount();
    m_fc->Click(kSet, "btn_pidgroup_read");
    // The key's position in PidGroupKeys is used as its spin edit's index.
    const int index = int(fcconfig::PidGroupKeys().indexOf(key));
    QCOMPARE(Spin(index)->value(), expected);
    // Every value comes from the file, also those it does not name; nothing goes to the FC.
    for (int i = 0; i < link::PidTable::kCount; ++i) {
        QVERIFY(Spin(i)->value() != 5);
    }
    QCOMPARE(m_fc->TxCount(), tx);
}

void tst_TFormSet::groupSaveFailureKeepsTheFileAndSaysWhy_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");  ///< what the log line must say
    QTest::addRow("full disk") << "full disk" << QString::fromLocal8Bit(std::strerror(EFBIG));
    QTest::addRow("link to a file elsewhere") << "link" << QStringLiteral("符号链接");
    QTest::addRow("file far larger than ours") << "large" << QStringLiteral("大于1 MB");
}

// "存PID" that cannot save leaves PID_SET.INI (or what a link points to) as it was, and the main log
// says why, never blaming the folder's permissions for another cause.
void tst_TFormSet::groupSaveFailureKeepsTheFileAndSaysWhy()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    fcsim::SimConfig config;
    QVERIFY(m_fc->Start(config, false));
    const QString path = m_fc->FilePath(QStringLiteral("PID_SET.INI"));
    // In the link row, the link's target lies in this separate folder, which is removed when the
    // test ends.
    QTemporaryDir elsewhere;
    const QString file = fault == "link" ? elsewhere.filePath("precious.txt") : path;
    QByteArray before;
    if (fault == "large") {
        // "\r\n" repeated 1 << 20 times is 2,097,152 bytes, which is over the 1 MB the reason must
        // name.
        before = QByteArray("\r\n").repeated(1 << 20);
    } else {
        // Ten groups, each with every key set to 1000 plus the group number, so the save of group
        // 3 would have to replace an existing section.
        for (int group = 0; group < 10; ++group) {
            before += "[PID Group:" + QByteArray::number(group) + "]\r\n";
            for (const QString& key : fcconfig::PidGroupKeys()) {
                before += key.toLatin1() + "=" + QByteArray::number(1000 + group) + "\r\n";
            }
        }
    }
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The whole content must be written before any fault starts, or the comparison afterwards
        // would mean nothing.
        QCOMPARE(out.write(before), before.size());
    }
    if (fault == "link") {
        // PID_SET.INI becomes a symbolic link to precious.txt in the other folder.
        QVERIFY(QFile::link(file, path));
    }
    SetSpins(SampleValues());
    m_fc->Control<widgets::RadioGroup>(kSet, "rg_pidgroupnum")->setProperty("currentIndex", 3);
    m_fc->Mark();
    {
        // Scoped to this block, so the full-disk fault lasts only for the click and has ended
        // before the file is read back.
        std::optional<telsoren::testing::FullDisk> full;
        if (fault == "full disk") {
            full.emplace(1024);
            QVERIFY(full->Ok());
        }
        m_fc->Click(kSet, "btn_pidgroup_write");
    }
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    // The file, or the link's target, must still hold exactly what was written before.
    QVERIFY(in.readAll() == before);
    const QStringList said = m_fc->LogSinceMark();
    // Exactly one log line, which must give the cause and must not mention permissions.
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(QStringLiteral("PID_SET.INI保存失败：")), qPrintable(said.first()));
    QVERIFY2(said.first().contains(reason), qPrintable(said.first()));
    QVERIFY(!said.first().contains(QStringLiteral("权限")));
}

void tst_TFormSet::calibrationButtons()
{
    fcsim::SimConfig config;
    config.rates.factor = 0.1;
    // Shared, so the logger copied into the simulator and this test use the same list and mutex.
    auto lines = std::make_shared<std::pair<std::mutex, QStringList>>();
    QVERIFY(m_fc->Start(config, true, [lines](fcsim::FcSimulator& sim) {
        sim.SetLogger([lines](std::string_view line) {
            std::lock_guard lock(lines->first);
            if (line.starts_with("calibration")) {
                lines->second << QString::fromUtf8(line.data(), qsizetype(line.size()));
            }
        });
    }));
    const int tx = m_fc->TxCount();
    m_fc->Mark();
    for (const char* name : {"btn_calacc", "btn_calgyr", "btn_calmag", "btn_calalt"}) {
        m_fc->Click(kSet, name);
    }
    // Four commands of 6 bytes each.
    QCOMPARE(m_fc->TxCount() - tx, 4 * 6);
    // Nothing answers a command: the log says that each went out.
    QCOMPARE(m_fc->LogSinceMark(),
             (QStringList{QStringLiteral("已发送加速度矫正命令"), QStringLiteral("已发送陀螺仪矫正命令"),
                          QStringLiteral("已发送罗盘矫正命令"), QStringLiteral("已发送气压计归零命令")}));
    // The writes go out on the port's thread: the simulator has them once it has logged them.
    QTRY_VERIFY([&] {
        std::lock_guard lock(lines->first);
        return lines->second.size() >= 4;
    }());
    m_fc->StopSimulator();
    {
        std::lock_guard lock(lines->first);
        QCOMPARE(lines->second.size(), 4);
        // The order follows the order in which the buttons were clicked.
        QVERIFY(lines->second[0].endsWith("(0x01)"));
        QVERIFY(lines->second[1].endsWith("(0x02)"));
        QVERIFY(lines->second[2].endsWith("(0x04)"));
        QVERIFY(lines->second[3].endsWith("(0x05)"));
    }
    // With the port closed nothing is sent.
    m_fc->App().MainWindow().ToggleComOpen();
    QTRY_VERIFY(!m_fc->App().Port().IsOpen());
    const int closedTx = m_fc->TxCount();
    m_fc->Mark();
    m_fc->Click(kSet, "btn_calacc");
    m_fc->Click(kSet, "btn_read_pidset");
    m_fc->Click(kSet, "btn_write_pidset");
    // The PID write adds no log line of its own when the port is closed; only the calibration and
    // read commands say so.
    QCOMPARE(m_fc->TxCount(), closedTx);
    QVERIFY(!Window()->Writer().Running());
    // ...and says so rather than nothing.
    QCOMPARE(m_fc->LogSinceMark(), (QStringList{QStringLiteral("串口未打开，未发送加速度矫正命令！"),
                                                QStringLiteral("串口未打开，未发送读取飞控PID命令！")}));
}

// The decoder fills the offset readouts and, from a read-back, the spin edits; 16-bit values above 32767
// come back as themselves.
void tst_TFormSet::offsetsAndReadBackFromTheDecoder()
{
    // A real program on a pseudo-terminal instead of the fixture, so raw uplink frames can be
    // written to its port.
    link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    QTemporaryDir dir;
    app::StartOptions options;
    options.settingsDir = dir.path();
    options.edition = 1;
    options.portName = pty.SlaveName();
    options.openPort = true;
    app::App program(options);
    program.Start();
    program.MainWindow().SetOn(app::FunctionSwitch::Rx2, true);
    QTRY_VERIFY(program.Port().IsOpen());
    QWidget* set = nullptr;
    // Finds the settings window by object name among all of the program's windows.
    for (QWidget* window : program.Windows().All()) {
        if (window->objectName() == kSet) {
            set = window;
        }
    }
    QVERIFY(set != nullptr);
    auto* roll = set->findChild<widgets::NumericReadout*>(QStringLiteral("iao_offset_rol"));
    auto* pitch = set->findChild<widgets::NumericReadout*>(QStringLiteral("iao_offset_pit"));
    QCOMPARE(roll->Precision(), 3);

    // The two 16-bit values are read as signed and divided by 1000: 0x03E8 = 1000 gives 1.0, and
    // 0xFE0C = -500 gives -0.5.
    QVERIFY(pty.WriteToSlave(UplinkFrameBytes(0x16, QByteArray::fromHex("03E8FE0C"))));
    QTRY_COMPARE(roll->Value(), 1.0);
    QCOMPARE(pitch->Value(), -0.5);
    // Beyond the readouts' range of -30 to 30 the value is held to it.
    QVERIFY(pty.WriteToSlave(UplinkFrameBytes(0x16, QByteArray::fromHex("7FFF8001"))));
    QTRY_COMPARE(roll->Value(), 30.0);
    QCOMPARE(pitch->Value(), -30.0);

    QVERIFY(pty.WriteToSlave(UplinkFrameBytes(0x10, QByteArray::fromHex("9C40800000010000000000000000000000FF"))));
    auto* rollP = set->findChild<QSpinBox*>(QStringLiteral("spe_roll_p"));
    QTRY_COMPARE(rollP->value(), 40000);
    QCOMPARE(set->findChild<QSpinBox*>(QStringLiteral("spe_roll_i"))->value(), 32768);
    QCOMPARE(set->findChild<QSpinBox*>(QStringLiteral("spe_roll_d"))->value(), 1);
    QCOMPARE(set->findChild<QSpinBox*>(QStringLiteral("spe_yaw_d"))->value(), 255);
    program.Port().ClosePort();
}

QTEST_MAIN(tst_TFormSet)
#include "tst_tform_set.moc"
