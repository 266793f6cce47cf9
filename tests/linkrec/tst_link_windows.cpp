#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "../find_control.h"
#include "../link/link_fakes.h"
#include "../link/pty_pair.h"
#include "app/app.h"
#include "link/link_record.h"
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
    payload[0] = char(uint16_t(roll) >> 8);
    payload[1] = char(roll & 0xFF);
    return UplinkFrame(0x01, std::vector<uint8_t>(payload.begin(), payload.end()));
}

const std::vector<uint8_t> kVoltages = UplinkFrame(0x05, std::vector<uint8_t>{0x04, 0xB0, 0, 0, 0, 0});

// A record of `blocks` blocks, each a second of status frames (roll 1.00°, 2.00°, ...) and one
// voltages frame; the bytes of block `damaged` are spoilt.
std::vector<uint8_t> RecordFile(int blocks, int damaged = -1)
{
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
    void damagedRecordPlaysWhatPrecedesTheDamage();
    void foreignFileIsRefused();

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

void tst_LinkWindows::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages.clear();
}

void tst_LinkWindows::cleanup()
{
    m_app.reset();
    m_dir.reset();
}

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
    QFile file(m_dir->filePath(name));
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return file.fileName();
}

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
    QVERIFY(path.startsWith(QDir(m_dir->path()).filePath(QStringLiteral("records"))));
    QVERIFY(Log().contains(QStringLiteral("开始记录链路")));

    std::vector<uint8_t> stream = Status(1234);
    stream.insert(stream.end(), kVoltages.begin(), kVoltages.end());
    QVERIFY(pty.WriteToSlave(QByteArray(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()))));
    QTRY_COMPARE(m_app->State().telemetry.VOTAGE1, 12.0f);
    const std::vector<uint8_t> command = {0xAA, 0xAF, 0x02, 0x01, 0x01, 0x5D};
    QVERIFY(m_app->Port().SendBytes(command));
    QTRY_COMPARE(m_app->State().counters.TxCount.load(), int(command.size()));

    record->click();
    QVERIFY(!m_app->Session().Recording());
    QVERIFY(Log().contains(QStringLiteral("链路记录已保存")));
    link::LinkRecord read;
    std::string error;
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
    Control<QComboBox>(&window, "cbb_replayspeed")->setCurrentIndex(2);  // as fast as it goes
    QVERIFY(window.OpenRecord(path));
    QTRY_VERIFY(m_app->Session().Replaying());
    QVERIFY(Main().ReceiveTickRunning());
    QVERIFY(!Control<QAbstractButton>(&Main(), "btn_comopen")->isEnabled());
    QTRY_VERIFY(m_app->Session().Replay()->Finished());
    QTRY_COMPARE(m_app->State().telemetry.ANGLE_X, 5.0f);
    QCOMPARE(m_app->State().telemetry.VOTAGE1, 12.0f);
    QTRY_VERIFY(Control<QLabel>(&window, "lbl_replaytime")->text().startsWith(QStringLiteral("00:04.0 / 00:04.0")));

    // Nothing is sent and the port stays shut while a record plays.
    const int sentBefore = m_app->State().counters.TxCount.load();
    Main().OpenPort();
    QVERIFY(!m_app->Port().IsOpen());
    QVERIFY(Log().contains(QStringLiteral("回放链路记录时不能打开串口")));
    QCOMPARE(m_app->State().counters.TxCount.load(), sentBefore);

    // The link state counts what the record carried.
    app::TForm_linkstate& state = m_app->LinkStateWindow();
    state.Refresh(1);
    auto* table = Control<QTableWidget>(&state, "tbl_linkstate");
    QStringList codes;
    for (int row = 0; row < table->rowCount(); ++row) {
        codes << table->item(row, 0)->text();
    }
    QCOMPARE(codes, (QStringList{QStringLiteral("0x01"), QStringLiteral("0x05")}));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("5"));

    Control<QAbstractButton>(&window, "btn_replaystop")->click();
    QVERIFY(!m_app->Session().Replaying());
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
    QVERIFY(!m_app->ReplayWindow().OpenRecord(WriteFile(QStringLiteral("a.tlr"), RecordFile(1))));
    QCOMPARE(m_messages, QStringList{QStringLiteral("请先关闭串口！")});
    QVERIFY(!m_app->Session().Replaying());
}

void tst_LinkWindows::damagedRecordPlaysWhatPrecedesTheDamage()
{
    Build();
    app::TForm_replay& window = m_app->ReplayWindow();
    Control<QComboBox>(&window, "cbb_replayspeed")->setCurrentIndex(2);
    QVERIFY(window.OpenRecord(WriteFile(QStringLiteral("damaged.tlr"), RecordFile(4, 2))));
    QTRY_VERIFY(m_app->Session().Replaying());
    QTRY_VERIFY(m_app->Session().Replay()->Finished());
    QTRY_COMPARE(m_app->State().telemetry.ANGLE_X, 2.0f);  // blocks 0 and 1 only
    QVERIFY(Control<QLabel>(&window, "lbl_replayinfo")->text().contains(QStringLiteral("只回放此前的内容")));
    QVERIFY(Log().contains(QStringLiteral("只回放此前的内容")));
}

void tst_LinkWindows::foreignFileIsRefused()
{
    Build();
    QVERIFY(m_app->ReplayWindow().OpenRecord(WriteFile(QStringLiteral("MAINSET.tlr"), {'[', 'x', ']'})));
    QTRY_COMPARE(m_messages.size(), 1);
    QVERIFY(m_messages[0].contains(QStringLiteral("无法回放")));
    QVERIFY(!m_app->Session().Replaying());
    QVERIFY(Control<QAbstractButton>(&m_app->ReplayWindow(), "btn_replayopen")->isEnabled());
}

QTEST_MAIN(tst_LinkWindows)
#include "tst_link_windows.moc"
