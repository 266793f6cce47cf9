/*
 * Drives the link recording, replay and link-state windows of a complete app::App through their
 * named controls. A pseudo-terminal pair stands in for the serial port, and record files are built
 * with the link record helpers in a temporary folder. Build makes a fresh App with its settings in
 * that folder and catches every message box into m_messages; cleanup destroys the App before the
 * folder. The checks follow one flow: bytes received on the port are recorded to disk, a record is
 * read back or replayed through the same receive pass, and replay and an open port exclude each
 * other.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "../blocking_pipe.h"
#include "../file_faults.h"
#include "../find_control.h"
#include "../link/link_fakes.h"
#include "../link/pty_pair.h"
#include "../thread_gate.h"
#include "app/app.h"
#include "link/link_record.h"
#include "platform/ini_file.h"
#include "widgets/text_view.h"

using namespace telsoren;
using link::testing::UplinkFrame;

namespace {

// Status with roll `roll` hundredths of a degree; voltages with the first at 12.0 V.
std::vector<uint8_t> Status(int16_t roll)
{
    QByteArray payload = QByteArray::fromHex(
        "0000FE0C46500"
        "5DC"
        "00002729"
        "A1");
    // Only the first two payload bytes are replaced, high byte first, e.g. roll 1234 = 0x04D2
    // gives 0x04 then 0xD2; the other bytes stay as the hex string gives them.
    payload[0] = char(uint16_t(roll) >> 8);
    payload[1] = char(roll & 0xFF);
    return UplinkFrame(0x01, std::vector<uint8_t>(payload.begin(), payload.end()));
}

const std::vector<uint8_t> kVoltages = UplinkFrame(0x05, std::vector<uint8_t>{0x04, 0xB0, 0, 0, 0, 0});

// A record of `blocks` blocks, each a second of status frames (roll 1.00°, 2.00°, ...) and one
// voltages frame; the bytes of block `damaged` are spoilt.
std::vector<uint8_t> RecordFile(int blocks, int damaged = -1)
{
    // Each block carries one Received entry, at b × 1 000 000, that holds a status frame and a
    // voltages frame, plus one Sent entry 10 later. Block b has roll 100 × (b + 1), so the last
    // block replayed sets ANGLE_X to b + 1, e.g. 5.0 for five blocks.
    std::vector<uint8_t> file = link::LinkRecordHeader();
    for (int b = 0; b < blocks; ++b) {
        std::vector<uint8_t> entries;
        std::vector<uint8_t> chunk = Status(int16_t(100 * (b + 1)));
        chunk.insert(chunk.end(), kVoltages.begin(), kVoltages.end());
        link::AppendLinkEntry(entries, uint64_t(b) * 1'000'000, link::LinkDirection::Received, chunk);
        link::AppendLinkEntry(entries, uint64_t(b) * 1'000'000 + 10, link::LinkDirection::Sent,
                              std::vector<uint8_t>{0xAA, 0xAF});
        const size_t at = file.size();
        link::AppendLinkBlock(file, entries);
        if (b == damaged) {
            // Flips one bit in the fourth byte after the damaged block's header, inside its entry
            // data, leaving every earlier block intact.
            file[at + link::kLinkBlockHeaderSize + 3] ^= 0x40;
        }
    }
    return file;
}

}  // namespace

class tst_LinkWindows : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordingKeepsWhatThePortReceived();
    void replayPlaysThroughTheReceivePass();
    void replayRefusedWhileThePortIsOpen();
    void replayHoldsThePortOnlyWhilePlaying_data();
    void replayHoldsThePortOnlyWhilePlaying();
    void playingAgainIsRefusedWhileThePortIsOpen();
    void recordButtonShowsTimeAndSize();
    void damagedRecordPlaysWhatPrecedesTheDamage();
    void foreignFileIsRefused();
    void refusedRecordSaysWhyInTheLog_data();
    void refusedRecordSaysWhyInTheLog();
    void endingALoadCancelsIt_data();
    void endingALoadCancelsIt();
    void recordFolderIsTakenFromTheSettingsFolder();
    void failedStartLeavesNoFolderBehind();
    void failedFolderSaveIsLogged();
    void noiseShareIsTheRejectedBytes();
    void stoppingARecordingDoesNotWaitForTheDisk();
    void healthCountsStartWithEachPortOpeningAndReplay();
    void healthRefreshTouchesOnlyChangedCells();
    void captionsNameTheProgram();

private:
    void Build(const QString& port = {});
    QString WriteFile(const QString& name, const std::vector<uint8_t>& bytes);
    QString Log() { return Main().findChild<widgets::TextView*>(QStringLiteral("redt_log"))->ToPlainText(); }
    app::TForm_main& Main() { return m_app->MainWindow(); }
    template <typename T>
    T* Control(QWidget* window, const char* name)
    {
        return telsoren::testing::FindControl<T>(*window, QLatin1String(name));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<app::App> m_app;
    QStringList m_messages;
};

// A new temporary folder per test gives each App its own settings, records and written files.
void tst_LinkWindows::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages.clear();
}

void tst_LinkWindows::cleanup()
{
    // The App goes first because it may still hold files, threads or the port inside the folder.
    m_app.reset();
    m_dir.reset();
}

namespace {

void WriteRecordFolderSetting(const QString& settingsFolder, const QString& folder)
{
    platform::IniFile ini(QDir(settingsFolder).filePath(QStringLiteral("LINKREC.INI")));
    ini.WriteString(QStringLiteral("链路记录"), QStringLiteral("记录目录"), folder);
    QVERIFY(ini.Save());
}

}  // namespace

// The message boxes of both windows are replaced so that tests read their text from m_messages
// instead of blocking on a dialog. The Rx2 switch is turned on after Start.
void tst_LinkWindows::Build(const QString& port)
{
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    options.edition = 1;
    options.portName = port;
    m_app = std::make_unique<app::App>(options);
    Main().SetMessageBox([this](const QString& text) { m_messages << text; });
    m_app->ReplayWindow().SetMessageBox([this](const QString& text) { m_messages << text; });
    Main().SetPointerProbe([] { return QString(); });
    m_app->Start();
    Main().SetOn(app::FunctionSwitch::Rx2, true);
}

QString tst_LinkWindows::WriteFile(const QString& name, const std::vector<uint8_t>& bytes)
{
    // Returns an empty path if the file cannot be created; otherwise the full path of the written
    // file.
    QFile file(m_dir->filePath(name));
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return file.fileName();
}

// Records a session on a real pseudo-terminal and reads the file back. It joins the Received and
// Sent chunks separately and requires each to equal exactly what crossed the port in that
// direction.
void tst_LinkWindows::recordingKeepsWhatThePortReceived()
{
    link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(pty.SlaveName());
    Control<QAbstractButton>(&Main(), "btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());

    auto* record = Control<QAbstractButton>(&Main(), "btn_linkrecord");
    QVERIFY(record->isCheckable());
    QVERIFY(!record->toolTip().isEmpty());
    record->click();
    QVERIFY(m_app->Session().Recording());
    const QString path = m_app->Session().RecordPath();
    // The default record folder lies under the settings folder, here the temporary one.
    QVERIFY(path.startsWith(QDir(m_dir->path()).filePath(QStringLiteral("records"))));
    QVERIFY(Log().contains(QStringLiteral("开始记录链路")));

    std::vector<uint8_t> stream = Status(1234);
    stream.insert(stream.end(), kVoltages.begin(), kVoltages.end());
    QVERIFY(pty.WriteToSlave(QByteArray(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()))));
    // Waiting until the voltages frame has been decoded shows that the received bytes got through
    // the receive pass before recording stops.
    QTRY_COMPARE(m_app->State().telemetry.VOTAGE1, 12.0f);
    const std::vector<uint8_t> command = {0xAA, 0xAF, 0x02, 0x01, 0x01, 0x5D};
    QVERIFY(m_app->Port().SendBytes(command));
    QTRY_COMPARE(m_app->State().counters.TxCount.load(), int(command.size()));

    record->click();
    QVERIFY(!m_app->Session().Recording());
    QTRY_VERIFY(Log().contains(QStringLiteral("链路记录已保存：") + path));
    link::LinkRecord read;
    std::string error;
    // The file must read back as complete, which needs the recording to have been finished on
    // stop.
    QVERIFY2(link::ReadLinkRecordFile(path.toStdString(), read, &error), error.c_str());
    QVERIFY(read.complete);
    std::vector<uint8_t> received;
    std::vector<uint8_t> sent;
    for (const link::LinkRecordChunk& c : read.chunks) {
        std::vector<uint8_t>& into = c.direction == link::LinkDirection::Received ? received : sent;
        into.insert(into.end(), read.bytes.begin() + qsizetype(c.offset),
                    read.bytes.begin() + qsizetype(c.offset + c.size));
    }
    QVERIFY(received == stream);
    QVERIFY(sent == command);
}

void tst_LinkWindows::replayPlaysThroughTheReceivePass()
{
    Build();
    const QString path = WriteFile(QStringLiteral("flight.tlr"), RecordFile(5));
    app::TForm_replay& window = m_app->ReplayWindow();
    // Held paused, so the checks on the locked port run before any of the record is played.
    Control<QComboBox>(&window, "cbb_replayspeed")->setCurrentIndex(2);  // as fast as it goes
    auto* pause = Control<QAbstractButton>(&window, "btn_replaypause");
    pause->setChecked(true);  // held at its start
    QVERIFY(window.OpenRecord(path));
    QTRY_VERIFY(m_app->Session().Replaying());
    QVERIFY(Main().ReceiveTickRunning());
    QVERIFY(!Control<QAbstractButton>(&Main(), "btn_comopen")->isEnabled());

    // Nothing is sent and the port stays shut while a record plays.
    const int sentBefore = m_app->State().counters.TxCount.load();
    // OpenPort is called directly because the open button is disabled during the replay; the
    // refusal must be logged and must send nothing.
    Main().OpenPort();
    QVERIFY(!m_app->Port().IsOpen());
    QVERIFY(Log().contains(QStringLiteral("回放链路记录时不能打开串口")));
    QCOMPARE(m_app->State().counters.TxCount.load(), sentBefore);

    pause->click();
    QTRY_VERIFY(m_app->Session().Replay()->Finished());
    QTRY_COMPARE(m_app->State().telemetry.ANGLE_X, 5.0f);
    QCOMPARE(m_app->State().telemetry.VOTAGE1, 12.0f);
    // The last entry sits four seconds after the first, so the position and the length both read
    // 4.0 s once played.
    QTRY_VERIFY(Control<QLabel>(&window, "lbl_replaytime")->text().startsWith(QStringLiteral("00:04.0 / 00:04.0")));
    QCOMPARE(m_app->State().counters.TxCount.load(), sentBefore);

    // The link state counts what the record carried.
    app::TForm_linkstate& state = m_app->LinkStateWindow();
    // One row per frame code the record carried, with the total in column 4: five status frames.
    state.Refresh(1);
    auto* table = Control<QTableWidget>(&state, "tbl_linkstate");
    QStringList codes;
    for (int row = 0; row < table->rowCount(); ++row) {
        codes << table->item(row, 0)->text();
    }
    QCOMPARE(codes, (QStringList{QStringLiteral("0x01"), QStringLiteral("0x05")}));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("5"));

    // Its end lets the port go.
    QTRY_VERIFY(!m_app->Session().Replaying());
    QVERIFY(Control<QAbstractButton>(&Main(), "btn_comopen")->isEnabled());
    QVERIFY(!Main().ReceiveTickRunning());
}

void tst_LinkWindows::replayRefusedWhileThePortIsOpen()
{
    link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(pty.SlaveName());
    Control<QAbstractButton>(&Main(), "btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    // OpenRecord refuses at once while the port is open, and the refusal arrives as exactly one
    // message box.
    QVERIFY(!m_app->ReplayWindow().OpenRecord(WriteFile(QStringLiteral("a.tlr"), RecordFile(1))));
    QCOMPARE(m_messages, QStringList{QStringLiteral("请先关闭串口！")});
    QVERIFY(!m_app->Session().Replaying());
}

void tst_LinkWindows::replayHoldsThePortOnlyWhilePlaying_data()
{
    QTest::addColumn<QString>("release");  // how the replay lets the port go
    QTest::addColumn<QString>("again");    // how it takes the port anew
    QTest::addRow("window closed, then play") << "close"
                                              << "play";
    QTest::addRow("stopped, then play") << "stop"
                                        << "play";
    QTest::addRow("played to its end, then play") << "end"
                                                  << "play";
    QTest::addRow("played to its end, then sought back") << "end"
                                                         << "seek";
}

// While a record plays the open button says the port is locked and why; the lock ends with the replay
// and comes back when the record plays again.
void tst_LinkWindows::replayHoldsThePortOnlyWhilePlaying()
{
    QFETCH(QString, release);
    QFETCH(QString, again);
    Build();
    app::TForm_replay& window = m_app->ReplayWindow();
    window.show();
    Control<QComboBox>(&window, "cbb_replayspeed")->setCurrentIndex(2);
    auto* pause = Control<QAbstractButton>(&window, "btn_replaypause");
    pause->setChecked(true);
    auto* open = Control<QAbstractButton>(&Main(), "btn_comopen");
    auto* info = Control<QLabel>(&window, "lbl_replayinfo");
    // Locked means replaying with the open button disabled, relabelled and given a tooltip about
    // the lock. Unlocked means every one of these is undone and the receive tick is stopped.
    const auto locked = [&] {
        return m_app->Session().Replaying() && !open->isEnabled() && open->text() == QStringLiteral("回放中") &&
               open->toolTip().contains(QStringLiteral("串口已锁定"));
    };
    const auto unlocked = [&] {
        return !m_app->Session().Replaying() && open->isEnabled() && open->text() == QStringLiteral("打开串口") &&
               open->toolTip().isEmpty() && !Main().ReceiveTickRunning();
    };

    QVERIFY(window.OpenRecord(WriteFile(QStringLiteral("five.tlr"), RecordFile(5))));
    QTRY_VERIFY(m_app->Session().Replaying());
    QVERIFY(locked());
    QVERIFY(Log().endsWith(QStringLiteral("回放链路记录，串口已锁定")));

    if (release == QLatin1String("close")) {
        QVERIFY(window.close());
    } else if (release == QLatin1String("stop")) {
        Control<QAbstractButton>(&window, "btn_replaystop")->click();
    } else {
        // Unpausing at the fastest speed plays the record to its end, which is the "end" way of
        // letting the port go.
        pause->click();
    }
    QTRY_VERIFY(unlocked());
    if (release == QLatin1String("end")) {
        QVERIFY(Log().endsWith(QStringLiteral("回放结束，串口已解锁")));
        QVERIFY(info->text().endsWith(QStringLiteral("回放结束")));
    } else {
        QVERIFY(Log().endsWith(QStringLiteral("回放已停止，串口已解锁")));
    }

    if (again == QLatin1String("play")) {
        Control<QAbstractButton>(&window, "btn_replayplay")->click();
    } else {
        auto* slider = Control<QSlider>(&window, "sld_replaypos");
        // Pressing and releasing around setValue makes the move count as a drag of the slider to
        // the start.
        slider->setSliderDown(true);
        slider->setValue(0);
        slider->setSliderDown(false);
    }
    QVERIFY(locked());
    QVERIFY(Log().endsWith(QStringLiteral("回放链路记录，串口已锁定")));
    QVERIFY(!info->text().contains(QStringLiteral("回放结束")));
    // Played again from its start after its end, to its end again.
    QTRY_VERIFY(unlocked());
    QTRY_COMPARE(m_app->State().telemetry.ANGLE_X, 5.0f);
    QVERIFY(m_app->Session().Replay()->Finished());
}

void tst_LinkWindows::playingAgainIsRefusedWhileThePortIsOpen()
{
    link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(pty.SlaveName());
    app::TForm_replay& window = m_app->ReplayWindow();
    Control<QAbstractButton>(&window, "btn_replaypause")->setChecked(true);
    QVERIFY(window.OpenRecord(WriteFile(QStringLiteral("five.tlr"), RecordFile(5))));
    QTRY_VERIFY(m_app->Session().Replaying());
    // Stopping keeps the record loaded, so the play button stays enabled while the port is opened.
    window.Stop();
    Control<QAbstractButton>(&Main(), "btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());

    auto* play = Control<QAbstractButton>(&window, "btn_replayplay");
    QVERIFY(play->isEnabled());
    play->click();
    QCOMPARE(m_messages, QStringList{QStringLiteral("请先关闭串口！")});
    QVERIFY(!m_app->Session().Replaying());
    QCOMPARE(Control<QAbstractButton>(&Main(), "btn_comopen")->text(), QStringLiteral("关闭串口"));
    m_app->Port().ClosePort();
}

// While it records the button shows a red mark, the time and what is on disk, and goes back afterwards.
void tst_LinkWindows::recordButtonShowsTimeAndSize()
{
    link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(pty.SlaveName());
    Control<QAbstractButton>(&Main(), "btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    auto* record = Control<QAbstractButton>(&Main(), "btn_linkrecord");
    const QString idleTip = record->toolTip();
    QVERIFY(record->icon().isNull());

    record->click();
    QVERIFY(!record->icon().isNull());
    const QImage mark = record->icon().pixmap(12, 12).toImage();
    const QColor centre = mark.pixelColor(mark.width() / 2, mark.height() / 2);
    // The icon's centre pixel must be clearly red: high red, low green and blue.
    QVERIFY(centre.red() > 180 && centre.green() < 80 && centre.blue() < 80);
    // The text is minutes:seconds and a size with an optional single decimal and a unit;
    // captured(2) is the seconds.
    const QRegularExpression shown(QStringLiteral("^(\\d\\d):(\\d\\d) (\\d+(\\.\\d)?)(B|KB|MB)$"));
    QVERIFY2(shown.match(record->text()).hasMatch(), qPrintable(record->text()));
    QVERIFY(record->toolTip().contains(m_app->Session().RecordPath()));

    // Some kilobytes through the port reach the disk and the button; the seconds go on.
    std::vector<uint8_t> stream;
    // Two hundred status frames are written so the size on disk passes into kilobytes.
    for (int k = 0; k < 200; ++k) {
        const std::vector<uint8_t> frame = Status(int16_t(k));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    QVERIFY(pty.WriteToSlave(QByteArray(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()))));
    QTRY_VERIFY_WITH_TIMEOUT(record->text().endsWith(QStringLiteral("KB")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(shown.match(record->text()).captured(2).toInt() >= 1, 10000);

    // Stopping puts back the idle text, drops the icon and restores the tooltip exactly.
    record->click();
    QCOMPARE(record->text(), QStringLiteral("记录链路"));
    QVERIFY(record->icon().isNull());
    QCOMPARE(record->toolTip(), idleTip);
    m_app->Port().ClosePort();
}

void tst_LinkWindows::damagedRecordPlaysWhatPrecedesTheDamage()
{
    Build();
    app::TForm_replay& window = m_app->ReplayWindow();
    Control<QComboBox>(&window, "cbb_replayspeed")->setCurrentIndex(2);
    // Block 2 of four is damaged, so only blocks 0 and 1 play and the roll ends at 2.00°.
    QVERIFY(window.OpenRecord(WriteFile(QStringLiteral("damaged.tlr"), RecordFile(4, 2))));
    QTRY_VERIFY(m_app->Session().Replay() != nullptr);
    QTRY_VERIFY(m_app->Session().Replay()->Finished());
    QTRY_COMPARE(m_app->State().telemetry.ANGLE_X, 2.0f);  // blocks 0 and 1 only
    QVERIFY(Control<QLabel>(&window, "lbl_replayinfo")->text().contains(QStringLiteral("只回放此前的内容")));
    QVERIFY(Log().contains(QStringLiteral("只回放此前的内容")));
}

void tst_LinkWindows::foreignFileIsRefused()
{
    Build();
    // A few bytes with no record header are accepted by OpenRecord and refused later by the load,
    // with one message box, no replay and the open button usable again.
    QVERIFY(m_app->ReplayWindow().OpenRecord(WriteFile(QStringLiteral("MAINSET.tlr"), {'[', 'x', ']'})));
    QTRY_COMPARE(m_messages.size(), 1);
    QVERIFY(m_messages[0].contains(QStringLiteral("无法回放")));
    QVERIFY(!m_app->Session().Replaying());
    QVERIFY(Control<QAbstractButton>(&m_app->ReplayWindow(), "btn_replayopen")->isEnabled());
}

// A record that cannot be played is refused at once, in the window, its message and the main log.
void tst_LinkWindows::refusedRecordSaysWhyInTheLog_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<QString>("reason");
    QTest::addRow("a pipe") << true << QStringLiteral("不是普通文件");
    QTest::addRow("larger than this machine holds") << false << QStringLiteral("记录太大");
}

void tst_LinkWindows::refusedRecordSaysWhyInTheLog()
{
    QFETCH(bool, pipe);
    QFETCH(QString, reason);
    Build();
    app::TForm_replay& window = m_app->ReplayWindow();
    std::unique_ptr<telsoren::testing::BlockingPipe> fifo;
    QString path;
    if (pipe) {
        fifo = std::make_unique<telsoren::testing::BlockingPipe>(m_dir->filePath(QStringLiteral("pipe.tlr")));
        QVERIFY(fifo->IsValid());
        path = fifo->Path();
    } else {
        const std::vector<uint8_t> file = RecordFile(4);
        path = WriteFile(QStringLiteral("large.tlr"), file);
        // Wraps the real reader with a size limit one byte below the file's size, so an intact
        // record is refused as too large.
        window.SetRecordReader([limit = file.size() - 1](const std::string& name, link::LinkRecord& record,
                                                         std::string* error, const link::LinkRecordProgress& progress) {
            return link::ReadLinkRecordFile(name, record, error, progress, limit);
        });
    }
    QVERIFY(window.OpenRecord(path));
    // The refusal comes from the load running in the background, so the test waits until loading
    // ends before reading the message.
    QTRY_VERIFY_WITH_TIMEOUT(!window.Loading(), 10000);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages[0].contains(reason), qPrintable(m_messages[0]));
    QVERIFY(Control<QLabel>(&window, "lbl_replayinfo")->text().contains(reason));
    QVERIFY(Log().contains(reason));
    QVERIFY(!m_app->Session().Replaying());
    QVERIFY(Control<QAbstractButton>(&window, "btn_replayopen")->isEnabled());
}

// Closing the window or the program while a record loads cancels the load and waits for its thread, which
// stops within a block; a disk that never ends stands in for an hour's record.
void tst_LinkWindows::endingALoadCancelsIt_data()
{
    QTest::addColumn<bool>("closeProgram");
    QTest::addRow("window closed") << false;
    QTest::addRow("program ended") << true;
}

void tst_LinkWindows::endingALoadCancelsIt()
{
    QFETCH(bool, closeProgram);
    Build();
    app::TForm_replay& window = m_app->ReplayWindow();
    // Shared with the reader lambda so the flags stay readable even after the window or the App is
    // gone.
    struct Reader {
        std::atomic<bool> reading{false};
        std::atomic<bool> cancelled{false};
    };
    auto reader = std::make_shared<Reader>();
    window.SetRecordReader(
        [reader](const std::string&, link::LinkRecord&, std::string* error, const link::LinkRecordProgress& progress) {
            reader->reading = true;
            // Gives up after a while, so that a load nobody cancels fails the test instead of hanging it.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            uint64_t offset = 0;
            while (std::chrono::steady_clock::now() < giveUp) {
                // Reports ever growing progress; a false answer from the window is the
                // cancellation, and the reader then fails with an error text.
                if (!progress(offset += 1000)) {
                    reader->cancelled = true;
                    *error = "读取已取消";
                    return false;
                }
                std::this_thread::yield();
            }
            *error = "没有取消";
            return false;
        });
    window.show();
    QVERIFY(window.OpenRecord(WriteFile(QStringLiteral("endless.tlr"), RecordFile(1))));
    QTRY_VERIFY(reader->reading);
    if (closeProgram) {
        // Destroying the App must cancel the load and wait for its thread, so the cancelled flag
        // is already set straight afterwards.
        m_app.reset();
    } else {
        window.close();
        // Closing cancels and waits at once: loading is over as close returns, and a cancelled
        // load shows no message box.
        QVERIFY(!window.Loading());
        QVERIFY(Control<QAbstractButton>(&window, "btn_replayopen")->isEnabled());
        QVERIFY(m_messages.isEmpty());
    }
    QVERIFY(reader->cancelled);
}

// A relative record folder is the settings folder's, wherever the program was started from.
void tst_LinkWindows::recordFolderIsTakenFromTheSettingsFolder()
{
    WriteRecordFolderSetting(m_dir->path(), QStringLiteral("my records"));
    Build();
    QCOMPARE(m_app->Session().RecordFolder(), QDir(m_dir->path()).filePath(QStringLiteral("my records")));
    // A folder set at run time is resolved against the settings folder in the same way.
    m_app->Session().SetRecordFolder(QStringLiteral("other"));
    QCOMPARE(m_app->Session().RecordFolder(), QDir(m_dir->path()).filePath(QStringLiteral("other")));
}

// The record cannot be started (the disk is full before its header is written): the folders made for it
// are taken away again, and the log says why.
void tst_LinkWindows::failedStartLeavesNoFolderBehind()
{
    const QString folder = QDir(m_dir->path()).filePath(QStringLiteral("made/deeper"));
    WriteRecordFolderSetting(m_dir->path(), folder);
    Build();
    auto* record = Control<QAbstractButton>(&Main(), "btn_linkrecord");
    {
        // The full disk lasts only for this scope, so just the start of the recording meets it.
        telsoren::testing::FullDisk full(8);
        QVERIFY(full.Ok());
        record->click();
    }
    QVERIFY(!m_app->Session().Recording());
    QVERIFY(!record->isChecked());
    // The log must carry the system's text for EFBIG in the local encoding after the failure
    // prefix.
    QVERIFY2(Log().contains(QStringLiteral("无法记录链路：")) &&
                 Log().contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
             qPrintable(Log()));
    // The missing folders were created for the record and must be gone again, not only the deeper
    // one.
    QVERIFY(!QFileInfo::exists(QDir(m_dir->path()).filePath(QStringLiteral("made"))));
}

void tst_LinkWindows::failedFolderSaveIsLogged()
{
    Build();
    {
        telsoren::testing::FullDisk full(1);
        QVERIFY(full.Ok());
        // Saving the new folder setting fails under the full disk; the failure is logged with the
        // system's text and no settings file is left.
        m_app->Session().SetRecordFolder(m_dir->filePath(QStringLiteral("elsewhere")));
    }
    QVERIFY2(Log().contains(QStringLiteral("LINKREC.INI保存失败：") + QString::fromLocal8Bit(std::strerror(EFBIG))),
             qPrintable(Log()));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("LINKREC.INI"))));
}

// "噪声" is the share of received bytes given up while looking for frames: five noise bytes and all 11
// bytes of a frame with a bad sum, among 38.
void tst_LinkWindows::noiseShareIsTheRejectedBytes()
{
    link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(pty.SlaveName());
    Control<QAbstractButton>(&Main(), "btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    const std::vector<uint8_t> badSum = [] {
        std::vector<uint8_t> frame = kVoltages;
        ++frame.back();
        return frame;
    }();
    QByteArray stream = QByteArray::fromHex("0102030405");
    for (const auto* frame : {&kVoltages, &badSum, &kVoltages}) {
        stream.append(reinterpret_cast<const char*>(frame->data()), qsizetype(frame->size()));
    }
    // Five noise bytes plus three 11-byte voltages frames make 38; 5 + 11 = 16 rejected, and 16 /
    // 38 is 42.11 %.
    QCOMPARE(stream.size(), 38);
    QVERIFY(pty.WriteToSlave(stream));

    app::TForm_linkstate& state = m_app->LinkStateWindow();
    auto* rates = Control<QLabel>(&state, "lbl_linkrates");
    // Refresh is called inside the retried check so the label is rebuilt on each try until all 38
    // bytes are counted.
    QTRY_VERIFY([&] {
        state.Refresh(0);
        return rates->text().contains(QStringLiteral("共收 38 字节"));
    }());
    QVERIFY2(rates->text().contains(QStringLiteral("噪声 42.11 %")), qPrintable(rates->text()));
    QVERIFY2(rates->text().contains(QStringLiteral("丢弃 16)")), qPrintable(rates->text()));
}

void tst_LinkWindows::stoppingARecordingDoesNotWaitForTheDisk()
{
    link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(pty.SlaveName());
    telsoren::testing::ThreadGate disk;
    auto holdFirst = std::make_shared<std::atomic<bool>>(true);
    // Holds only the first write of the recorder's disk thread; later writes pass at once, so the
    // second recording is not held.
    m_app->Session().Recorder().SetWriteHook([&disk, holdFirst] {
        if (holdFirst->exchange(false)) {
            disk.Hold();
        }
    });
    Control<QAbstractButton>(&Main(), "btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    auto* record = Control<QAbstractButton>(&Main(), "btn_linkrecord");
    record->click();
    const QString first = m_app->Session().RecordPath();
    const std::vector<uint8_t> status = Status(100);
    QVERIFY(pty.WriteToSlave(QByteArray(reinterpret_cast<const char*>(status.data()), qsizetype(status.size()))));
    // The recorder is now stuck writing the first file's bytes.
    QTRY_VERIFY(disk.Holding());

    // Stopping must return while the disk is still held, so the "saved" log line cannot have
    // appeared yet.
    record->click();
    QVERIFY(disk.Holding());
    QVERIFY(!m_app->Session().Recording());
    QVERIFY(!record->isChecked());
    QVERIFY(!Log().contains(QStringLiteral("链路记录已保存")));

    // Recording again at once gets a file of its own, though the clock may still show the same second.
    record->click();
    QVERIFY(m_app->Session().Recording());
    const QString second = m_app->Session().RecordPath();
    QVERIFY(second != first);
    QVERIFY(disk.Holding());

    // Once released, the first file is finished and logged while the second recording carries on.
    disk.Release();
    QTRY_VERIFY(Log().contains(QStringLiteral("链路记录已保存：") + first));
    QVERIFY(!disk.TimedOut());
    QVERIFY(m_app->Session().Recording());
    QVERIFY(record->isChecked());
    record->click();
    QTRY_VERIFY(Log().contains(QStringLiteral("链路记录已保存：") + second));
    link::LinkRecord read;
    std::string error;
    QVERIFY2(link::ReadLinkRecordFile(first.toStdString(), read, &error), error.c_str());
    QVERIFY(read.complete);
    // The first file holds just the one status frame received before it was stopped.
    QVERIFY(read.bytes == status);
    QVERIFY2(link::ReadLinkRecordFile(second.toStdString(), read, &error), error.c_str());
    QVERIFY(read.complete);
}

void tst_LinkWindows::healthCountsStartWithEachPortOpeningAndReplay()
{
    link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(pty.SlaveName());
    app::TForm_linkstate& state = m_app->LinkStateWindow();
    auto* table = Control<QTableWidget>(&state, "tbl_linkstate");
    auto* rates = Control<QLabel>(&state, "lbl_linkrates");
    QVERIFY(Control<QLabel>(&state, "lbl_linksince")->text().contains(QStringLiteral("打开串口")));
    QVERIFY(Control<QLabel>(&state, "lbl_linksince")->text().contains(QStringLiteral("回放")));
    auto* open = Control<QAbstractButton>(&Main(), "btn_comopen");
    const auto send = [&pty](const std::vector<uint8_t>& bytes) {
        return pty.WriteToSlave(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    };
    const auto total = [table](const QString& code) {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 0)->text() == code) {
                return table->item(row, 4)->text();
            }
        }
        return QString();
    };

    open->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    std::vector<uint8_t> three;
    for (int k = 0; k < 3; ++k) {
        const std::vector<uint8_t> frame = Status(int16_t(100 * (k + 1)));
        three.insert(three.end(), frame.begin(), frame.end());
    }
    QVERIFY(send(three));
    QTRY_COMPARE(m_app->State().telemetry.ANGLE_X, 3.0f);
    // Refresh rebuilds the table from the current counts; 1 is the same argument the other tests
    // pass.
    state.Refresh(1);
    QCOMPARE(total(QStringLiteral("0x01")), QStringLiteral("3"));
    open->click();
    QTRY_VERIFY(!m_app->Port().IsOpen());

    // A new opening counts from nothing: one frame and more noise bytes than the first session had.
    open->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    // Three times as many 0x55 noise bytes as the first session received, followed by one status
    // frame.
    std::vector<uint8_t> noisy(3 * three.size(), 0x55);
    const std::vector<uint8_t> one = Status(700);
    noisy.insert(noisy.end(), one.begin(), one.end());
    QVERIFY(send(noisy));
    QTRY_COMPARE(m_app->State().telemetry.ANGLE_X, 7.0f);
    state.Refresh(1);
    QCOMPARE(total(QStringLiteral("0x01")), QStringLiteral("1"));
    // The received total counts only this opening's bytes, so nothing from the first session is
    // carried over.
    QVERIFY2(rates->text().contains(QStringLiteral("共收 %1 字节").arg(noisy.size())), qPrintable(rates->text()));
    // Rates compare counts of one session only: the first look at a new session has none to give.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("0.0"));
    open->click();
    QTRY_VERIFY(!m_app->Port().IsOpen());

    // A replay counts what the record carries, and only that.
    app::TForm_replay& window = m_app->ReplayWindow();
    Control<QComboBox>(&window, "cbb_replayspeed")->setCurrentIndex(2);
    QVERIFY(window.OpenRecord(WriteFile(QStringLiteral("five.tlr"), RecordFile(5))));
    QTRY_VERIFY(m_app->Session().Replay() != nullptr);
    QTRY_VERIFY(m_app->Session().Replay()->Finished());
    QTRY_COMPARE(m_app->State().telemetry.ANGLE_X, 5.0f);
    state.Refresh(1);
    // After two port sessions the replay's table shows only the record's five status and five
    // voltages frames.
    QCOMPARE(total(QStringLiteral("0x01")), QStringLiteral("5"));
    QCOMPARE(total(QStringLiteral("0x05")), QStringLiteral("5"));
}

// The link windows are titled like the program's other tool windows.
void tst_LinkWindows::captionsNameTheProgram()
{
    Build();
    QCOMPARE(m_app->ReplayWindow().windowTitle(), QStringLiteral("Telsoren地面站--链路回放"));
    QCOMPARE(m_app->LinkStateWindow().windowTitle(), QStringLiteral("Telsoren地面站--链路状态"));
}

// The table is refreshed every second while shown; a cell whose text stays is not painted again.
void tst_LinkWindows::healthRefreshTouchesOnlyChangedCells()
{
    link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    Build(pty.SlaveName());
    app::TForm_linkstate& state = m_app->LinkStateWindow();
    auto* table = Control<QTableWidget>(&state, "tbl_linkstate");
    Control<QAbstractButton>(&Main(), "btn_comopen")->click();
    QTRY_VERIFY(m_app->Port().IsOpen());
    const std::vector<uint8_t> frame = Status(100);
    QVERIFY(pty.WriteToSlave(QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()))));
    QTRY_COMPARE(m_app->State().telemetry.ANGLE_X, 1.0f);
    // The first refresh fills the table and the second settles the rate columns, so the third,
    // under the spy, should find nothing to change.
    state.Refresh(1);
    state.Refresh(1);
    QCOMPARE(table->rowCount(), 1);

    QSignalSpy changed(table->model(), &QAbstractItemModel::dataChanged);
    state.Refresh(1);
    QCOMPARE(changed.count(), 0);

    const std::vector<uint8_t> next = Status(200);
    QVERIFY(pty.WriteToSlave(QByteArray(reinterpret_cast<const char*>(next.data()), qsizetype(next.size()))));
    QTRY_COMPARE(m_app->State().telemetry.ANGLE_X, 2.0f);
    state.Refresh(1);
    // The frame rate and the total moved; the code, its name and the error columns did not.
    QSet<int> columns;
    for (const QList<QVariant>& args : changed) {
        columns << args.at(0).toModelIndex().column();
    }
    // Only the rate in column 2 and the total in column 4 are rewritten; unchanged cells emit no
    // dataChanged.
    QCOMPARE(columns, (QSet<int>{2, 4}));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("1.0"));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("2"));
}

QTEST_MAIN(tst_LinkWindows)
#include "tst_link_windows.moc"
