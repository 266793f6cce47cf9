#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include <cstring>
#include <random>

#include "../file_faults.h"
#include "fc_app_fixture.h"
#include "fcconfig/tform_binup.h"
#include "fcconfig/tform_set.h"
#include "link/telemetry_state.h"

using namespace telsoren;
using fcconfig_test::FcAppFixture;
using namespace std::chrono_literals;

namespace {

constexpr char kBinup[] = "TForm_binup";
constexpr int kCommandBytes = 6;
constexpr int kBlockBytes = 7 + 1024 + 2;
// For waits that nothing answers: that they run out matters, not how long they take.
constexpr std::chrono::milliseconds kShortWait = 300ms;

QByteArray RandomImage(qsizetype size, uint32_t seed)
{
    std::mt19937 random(seed);
    QByteArray image(size, Qt::Uninitialized);
    for (char& c : image) {
        c = static_cast<char>(random());
    }
    return image;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class tst_TFormBinup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowAtStart();
    void writeImage_data();
    void writeImage();
    void emptyImageSendsNothing();
    void eraseFails_data();
    void eraseFails();
    void blockAnsweredWithZeroSixTimes();
    void adapterLostMidWrite();
    void bootLinkAnswered();
    void bootLinkEndsAfterAThousandBursts();
    void oneAcknowledgedTransferAtATime();
    void badFilesKeepThePreviousImage_data();
    void badFilesKeepThePreviousImage();

private:
    // Starts the boot loader (writing what it receives to received.bin) and the program on it.
    bool StartBootLoader(fcsim::FaultConfig faults = {});
    // Loads the file through "载入固件" and waits until the labels show it.
    bool Load(const QString& path);
    QString WriteImageFile(const QByteArray& image, const QString& name = QStringLiteral("image.kvr"));
    fcconfig::TForm_binup* Window() { return static_cast<fcconfig::TForm_binup*>(m_fc->Window(kBinup)); }
    QLabel* Label(const char* name) { return m_fc->Control<QLabel>(kBinup, name); }
    bool WaitForEnd()
    {
        return QTest::qWaitFor([this] { return !Window()->Writer().AnyThreadAlive(); }, 30000);
    }
    QString ReceivedPath() const { return m_fc->FilePath(QStringLiteral("received.bin")); }

    std::unique_ptr<FcAppFixture> m_fc;
    QString m_chosen;
    QStringList m_boxes;
};

void tst_TFormBinup::init()
{
    m_fc = std::make_unique<FcAppFixture>();
    m_chosen.clear();
    m_boxes.clear();
}

void tst_TFormBinup::cleanup() { m_fc.reset(); }

bool tst_TFormBinup::StartBootLoader(fcsim::FaultConfig faults)
{
    fcsim::SimConfig config;
    config.bootLoader = true;
    config.imagePath = ReceivedPath().toStdString();
    config.faults = faults;
    if (!m_fc->Start(config)) {
        return false;
    }
    Window()->SetFileChooser([this] { return m_chosen; });
    Window()->SetMessageBox([this](const QString& text) { m_boxes << text; });
    return true;
}

QString tst_TFormBinup::WriteImageFile(const QByteArray& image, const QString& name)
{
    const QString path = m_fc->FilePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(image);
    }
    return path;
}

bool tst_TFormBinup::Load(const QString& path)
{
    m_chosen = path;
    m_fc->Click(kBinup, "btn_loadbin");
    return QTest::qWaitFor([&] { return !Window()->Loading(); }, 10000);
}

void tst_TFormBinup::windowAtStart()
{
    QVERIFY(StartBootLoader());
    QCOMPARE(Window()->windowTitle(), QStringLiteral("Telsoren地面站--固件升级"));
    const struct {
        const char* name;
        const char* text;
    } labels[] = {{"lbl_binfilename", "已选文件："}, {"lbl_binname", "固件名称："}, {"lbl_binver", "版本信息："},
                  {"lbl_bintime", "固件信息："},     {"lbl_binlen", "固件大小："},  {"lbl_boardinfo", "硬件信息："},
                  {"lbl_bootinfo", "BOOT版本："}};
    for (const auto& l : labels) {
        QCOMPARE(Label(l.name)->text(), QString::fromUtf8(l.text));
    }
    QCOMPARE(m_fc->Control<QAbstractButton>(kBinup, "btn_loadbin")->text(), QStringLiteral("载入固件"));
    QCOMPARE(m_fc->Control<QAbstractButton>(kBinup, "btn_binupdata")->text(), QStringLiteral("写入固件"));
    QCOMPARE(m_fc->Control<QAbstractButton>(kBinup, "btn_link")->text(), QStringLiteral("连接飞控"));
    auto* bar = m_fc->Control<QProgressBar>(kBinup, "sProgressBar_update");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    // A cancelled dialog changes nothing.
    QVERIFY(Load(QString()));
    QCOMPARE(Label("lbl_binfilename")->text(), QStringLiteral("已选文件："));
}

void tst_TFormBinup::writeImage_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<int>("retries");  ///< wrong answers to each block before the right one
    QTest::addRow("one byte") << 1 << QList<int>{100, 0} << 0;
    QTest::addRow("one full block") << 1024 << QList<int>{100, 0} << 0;
    QTest::addRow("a block and a byte") << 1025 << QList<int>{50, 100, 0} << 0;
    QTest::addRow("about 100 000 bytes") << 100000 << QList<int>{} << 0;
    // Ten failures in all, but never six in a row: the count of failures starts afresh with each block.
    QTest::addRow("every block answered wrongly twice first") << 5000 << QList<int>{20, 40, 60, 80, 100, 0} << 2;
}

// Written through the boot loader and compared byte for byte with the file.
void tst_TFormBinup::writeImage()
{
    QFETCH(int, size);
    QFETCH(QList<int>, progress);
    QFETCH(int, retries);
    fcsim::FaultConfig faults;
    faults.blockRetries = retries;
    QVERIFY(StartBootLoader(faults));
    const QByteArray image = RandomImage(size, uint32_t(size));
    QVERIFY(Load(WriteImageFile(image)));
    QCOMPARE(Label("lbl_binfilename")->text(), QStringLiteral("固件名称：image.kvr"));
    QCOMPARE(Label("lbl_binlen")->text(), QStringLiteral("固件大小：%1").arg(size));
    QCOMPARE(Label("lbl_binname")->text(), QStringLiteral("固件名称："));

    auto* bar = m_fc->Control<QProgressBar>(kBinup, "sProgressBar_update");
    QSignalSpy steps(bar, &QProgressBar::valueChanged);
    m_fc->Mark();
    const int tx = m_fc->TxCount();
    m_fc->Click(kBinup, "btn_binupdata");
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes, QStringList{QStringLiteral("固件升级成功！！！")}, 60000);
    QTRY_COMPARE(ReadFile(ReceivedPath()), image);

    const int blocks = (size + 1023) / 1024;
    QStringList lines{QStringLiteral("发送同步命令。。。"), QStringLiteral("固件升级开始，发送擦除命令。。。"),
                      QStringLiteral("芯片擦除成功，开始传输固件。。。")};
    for (int i = 0; i < blocks; ++i) {
        lines += QStringList(retries, QStringLiteral("第%1帧校验失败！").arg(i));
        lines << QStringLiteral("第%1帧发送成功！").arg(i);
    }
    lines << QStringLiteral("【固件升级成功！！！】");
    QCOMPARE(m_fc->LogSinceMark(), lines);
    QCOMPARE(m_fc->TxCount() - tx, 5 * kCommandBytes + (retries + 1) * (blocks * 9 + size));
    QList<int> seen;
    for (const auto& step : steps) {
        seen << step.at(0).toInt();
    }
    if (!progress.isEmpty()) {
        QCOMPARE(seen, progress);
    }
    QCOMPARE(seen.last(), 0);
    QCOMPARE(seen.at(seen.size() - 2), 100);
    QVERIFY(std::is_sorted(seen.begin(), seen.end() - 1));
}

// Without an image the boot loader would be erased and success reported: nothing is sent.
void tst_TFormBinup::emptyImageSendsNothing()
{
    QVERIFY(StartBootLoader());
    const int tx = m_fc->TxCount();
    m_fc->Mark();
    m_fc->Click(kBinup, "btn_binupdata");
    QVERIFY(Load(WriteImageFile({}, QStringLiteral("empty.kvr"))));
    QCOMPARE(Label("lbl_binlen")->text(), QStringLiteral("固件大小：0"));
    m_fc->Click(kBinup, "btn_binupdata");
    QTRY_COMPARE(m_fc->LogSinceMark().size(), 2);
    QCOMPARE(m_fc->LogSinceMark(), QStringList(2, QStringLiteral("未载入固件，请先载入固件！")));
    QVERIFY(!Window()->Writer().Running());
    QCOMPARE(m_fc->TxCount(), tx);
    QVERIFY(m_boxes.isEmpty());
}

void tst_TFormBinup::eraseFails_data()
{
    QTest::addColumn<bool>("mute");
    QTest::addColumn<QString>("line");
    QTest::addRow("answered A0A1") << false << QStringLiteral("应答出错，请重试！！！");
    QTest::addRow("not answered") << true << QStringLiteral("通信出错，请重试！【未收到应答】");
}

// A failed erase ends the write with one line: no block and no end command go out, and no message box.
void tst_TFormBinup::eraseFails()
{
    QFETCH(bool, mute);
    QFETCH(QString, line);
    fcsim::FaultConfig faults;
    faults.mute = mute;
    faults.wrongAck = mute ? 0.0 : 1.0;
    QVERIFY(StartBootLoader(faults));
    if (mute) {
        Window()->Writer().SetTimings({kShortWait, fcconfig::kBlockWait});
    }
    QVERIFY(Load(WriteImageFile(RandomImage(3000, 1))));
    m_fc->Mark();
    const int tx = m_fc->TxCount();
    m_fc->Click(kBinup, "btn_binupdata");
    QVERIFY(WaitForEnd());
    QTRY_COMPARE(m_fc->LogSinceMark(), (QStringList{QStringLiteral("发送同步命令。。。"),
                                                    QStringLiteral("固件升级开始，发送擦除命令。。。"), line}));
    QCOMPARE(m_fc->TxCount() - tx, 4 * kCommandBytes);
    QVERIFY(m_boxes.isEmpty());
}

void tst_TFormBinup::blockAnsweredWithZeroSixTimes()
{
    fcsim::FaultConfig faults;
    faults.blockAck = 0;
    QVERIFY(StartBootLoader(faults));
    QVERIFY(Load(WriteImageFile(RandomImage(1024, 2))));
    m_fc->Mark();
    const int tx = m_fc->TxCount();
    m_fc->Click(kBinup, "btn_binupdata");
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes, QStringList{QStringLiteral("通信出错，请重试！")}, 20000);
    QVERIFY(WaitForEnd());
    QStringList lines{QStringLiteral("发送同步命令。。。"), QStringLiteral("固件升级开始，发送擦除命令。。。"),
                      QStringLiteral("芯片擦除成功，开始传输固件。。。")};
    lines += QStringList(6, QStringLiteral("第0帧校验失败！"));
    lines << QStringLiteral("通信出错，请重试！");
    QCOMPARE(m_fc->LogSinceMark(), lines);
    // Six attempts of the block and no end command.
    QCOMPARE(m_fc->TxCount() - tx, 4 * kCommandBytes + 6 * kBlockBytes);
    m_fc->StopSimulator();
    QCOMPARE(m_fc->Sim().Loader()->ImagesWritten(), 0);
}

// The adapter goes away during the blocks: the port closes, the waits run out, the write ends with its
// message, and nothing crashes.
void tst_TFormBinup::adapterLostMidWrite()
{
    QVERIFY(StartBootLoader());
    // Once the adapter is gone every block wait runs out; a late answer before that is taken by the retry.
    Window()->Writer().SetTimings({fcconfig::kEraseWait, kShortWait});
    QVERIFY(Load(WriteImageFile(RandomImage(200000, 3))));
    auto* bar = m_fc->Control<QProgressBar>(kBinup, "sProgressBar_update");
    m_fc->Click(kBinup, "btn_binupdata");
    QTRY_VERIFY(bar->value() >= 5);
    m_fc->UnplugAdapter();
    QTRY_VERIFY(!m_fc->App().Port().IsOpen());
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes, QStringList{QStringLiteral("通信出错，请重试！")}, 20000);
    QVERIFY(WaitForEnd());
    const QStringList log = m_fc->Log();
    // Whichever notices first closes the port: the reader's hang-up or a failed block write.
    QVERIFY(log.contains(QStringLiteral("串口连接已断开,请检查串口!!")) ||
            log.contains(QStringLiteral("发送失败,请检查串口!!")));
    QCOMPARE(log.last(), QStringLiteral("通信出错，请重试！"));
    QVERIFY(log.contains(QStringLiteral("通信出错，请重试！【未收到校验-重试0】")));
    QVERIFY(!log.contains(QStringLiteral("【固件升级成功！！！】")));
    QVERIFY(bar->value() > 0 && bar->value() < 100);
}

void tst_TFormBinup::bootLinkAnswered()
{
    QVERIFY(StartBootLoader());
    m_fc->Mark();
    m_fc->Click(kBinup, "btn_link");
    m_fc->Click(kBinup, "btn_link");
    QTRY_COMPARE(Label("lbl_bootinfo")->text(), QStringLiteral("BOOT信息：SIMBOOT1.0"));
    QCOMPARE(Label("lbl_boardinfo")->text(), QStringLiteral("硬件信息：TSR-FCSIM-01"));
    // The next tick ends the call and the link state returns to idle.
    QTRY_VERIFY(!Window()->BootLinkTimerActive());
    QCOMPARE(m_fc->App().State().BootLinkState.load(), int32_t(link::BootLink::Idle));
    const QStringList log = m_fc->LogSinceMark();
    QCOMPARE(log.count(QStringLiteral("开始连接飞控...")), 2);
    QCOMPARE(log.count(QStringLiteral("连接飞控成功!!!")), 1);
    QCOMPARE(Window()->Caller().Bursts(), 0);
}

// A boot loader that never answers: one timer, one counter, 1000 bursts of 20 bytes in all, also when the
// button is pressed again during the call.
void tst_TFormBinup::bootLinkEndsAfterAThousandBursts()
{
    fcsim::FaultConfig faults;
    faults.mute = true;
    QVERIFY(StartBootLoader(faults));
    const int tx = m_fc->TxCount();
    m_fc->Click(kBinup, "btn_link");
    QTRY_VERIFY(Window()->Caller().Bursts() >= 10);
    const int bursts = Window()->Caller().Bursts();
    m_fc->Click(kBinup, "btn_link");
    QCOMPARE(Window()->Caller().Bursts(), bursts);
    // The rest of the ticks by hand, between the timer's own: the count is the call's, not the timer's.
    for (int i = 0; i < 2000 && Window()->BootLinkTimerActive(); ++i) {
        Window()->BootLinkTick();
    }
    QVERIFY(!Window()->BootLinkTimerActive());
    QCOMPARE(m_fc->App().State().BootLinkState.load(), int32_t(link::BootLink::Idle));
    QTRY_COMPARE(m_fc->TxCount() - tx, 1000 * 20);
    m_fc->StopSimulator();
    QCOMPARE(m_fc->Sim().Stats().bytesReceived, uint64_t(1000 * 20));
}

// A PID write and a firmware write share the acknowledgement: while one runs the other is refused with
// one log line and sends nothing.
void tst_TFormBinup::oneAcknowledgedTransferAtATime()
{
    fcsim::FaultConfig faults;
    faults.mute = true;
    QVERIFY(StartBootLoader(faults));
    QVERIFY(Load(WriteImageFile(RandomImage(3000, 4))));
    auto* set = static_cast<fcconfig::TForm_set*>(m_fc->Window("TForm_set"));
    // Each transfer's waits only need to outlast the other button's press.
    set->Writer().SetAckWait(500ms);
    Window()->Writer().SetTimings({2000ms, fcconfig::kBlockWait});

    m_fc->Mark();
    int tx = m_fc->TxCount();
    m_fc->Click("TForm_set", "btn_write_pidset");
    QTRY_COMPARE(m_fc->TxCount() - tx, 23);
    m_fc->Click(kBinup, "btn_binupdata");
    QTRY_VERIFY(m_fc->LogSinceMark().contains(QStringLiteral("PID写入进行中，请在写入结束后再升级固件！")));
    QVERIFY(!Window()->Writer().Running());
    QCOMPARE(m_fc->TxCount() - tx, 23);
    QVERIFY(set->Writer().Running());
    QVERIFY(QTest::qWaitFor([&] { return !set->Writer().AnyThreadAlive(); }, 20000));

    m_fc->Mark();
    tx = m_fc->TxCount();
    m_fc->Click(kBinup, "btn_binupdata");
    QTRY_COMPARE(m_fc->TxCount() - tx, 4 * kCommandBytes);
    QTRY_COMPARE(m_fc->LogSinceMark().size(), 2);
    m_fc->Click("TForm_set", "btn_write_pidset");
    QTRY_VERIFY(m_fc->LogSinceMark().contains(QStringLiteral("固件升级进行中，请在升级结束后再写入PID！")));
    QVERIFY(!set->Writer().Running());
    QCOMPARE(m_fc->TxCount() - tx, 4 * kCommandBytes);
    QVERIFY(WaitForEnd());
    QTRY_COMPARE(m_fc->LogSinceMark(),
                 (QStringList{QStringLiteral("发送同步命令。。。"), QStringLiteral("固件升级开始，发送擦除命令。。。"),
                              QStringLiteral("固件升级进行中，请在升级结束后再写入PID！"),
                              QStringLiteral("通信出错，请重试！【未收到应答】")}));
    // Afterwards a PID write starts again.
    tx = m_fc->TxCount();
    m_fc->Click("TForm_set", "btn_write_pidset");
    QTRY_COMPARE(m_fc->TxCount() - tx, 23);
}

void tst_TFormBinup::badFilesKeepThePreviousImage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");  ///< what the main log's line says; empty: no line
    const QString unreadable = QStringLiteral("固件文件读取失败，未载入！");
    QTest::addRow("missing file") << "missing" << unreadable << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::addRow("a folder") << "folder" << unreadable << QStringLiteral("不是普通文件");
    QTest::addRow("a FIFO: would never end") << "fifo" << unreadable << QStringLiteral("不是普通文件");
    QTest::addRow("64 MiB: block numbers would repeat")
        << "huge" << QStringLiteral("固件文件过大（不能超过64MB），未载入！") << QString();
}

void tst_TFormBinup::badFilesKeepThePreviousImage()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(QString, logged);
    QVERIFY(StartBootLoader());
    QVERIFY(Load(WriteImageFile(RandomImage(1500, 5), QStringLiteral("good.kvr"))));
    QString path = m_fc->FilePath(QStringLiteral("bad.kvr"));
    if (kind == "folder") {
        QVERIFY(QDir(m_fc->SettingsPath()).mkdir(QStringLiteral("bad.kvr")));
    } else if (kind == "fifo") {
        QVERIFY(telsoren::testing::MakeFifo(path));
    } else if (kind == "huge") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(65536) * 1024));
    }
    // A load that did block is freed, so that the test fails rather than hangs at the window's end.
    const auto unblock = qScopeGuard([&] {
        static_cast<void>(QTest::qWaitFor(
            [&] {
                telsoren::testing::ReleaseFifoReader(path);
                return !Window()->Loading();
            },
            10000));
    });
    m_fc->Mark();
    QVERIFY(Load(path));
    QCOMPARE(m_boxes, QStringList{message});
    const QStringList said = m_fc->LogSinceMark().filter(QStringLiteral("固件文件读取失败："));
    QCOMPARE(said.size(), logged.isEmpty() ? 0 : 1);
    if (!logged.isEmpty()) {
        QVERIFY2(said.first().contains(logged), qPrintable(said.first()));
    }
    QCOMPARE(Label("lbl_binfilename")->text(), QStringLiteral("固件名称：good.kvr"));
    QCOMPARE(Label("lbl_binlen")->text(), QStringLiteral("固件大小：1500"));
    QCOMPARE(Window()->FirmwareSize(), size_t(1500));
}

QTEST_MAIN(tst_TFormBinup)
#include "tst_tform_binup.moc"
