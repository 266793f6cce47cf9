/*
 * Drives the advanced receive window (TForm_rx2) through its controls and checks what reaches the
 * shared link state. Each test gets a fresh LinkState, StandardDecoder and UplinkAssembler from
 * init. NewWindow then builds the window over a temporary settings folder and hands its decoder to
 * the assembler, so frames fed through Pass are decoded with the window's committed frame
 * definitions. Page edits count only once committed, either by the save button or by the commit
 * delay that tab changes and radio clicks start. The tests read USER_DATA, the pending data-show
 * text and RX2SET.INI to see which edits took effect.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "../../find_control.h"
#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "views/receive/advanced_receive_window.h"
#include "widgets/radio_group.h"
#include "widgets/text_view.h"

using namespace telsoren;
using views::TForm_rx2;

namespace {

// Filled into every USER_DATA slot in init, so a slot still holding -7 was written by no decode.
constexpr float kUntouched = -7.0f;

// ByteSource that is always open and serves whatever is queued in bytes; BytesWaiting reports the
// whole queue, so one poll sees the complete frame that Pass put there.
class FramePort : public link::ByteSource {
public:
    std::vector<uint8_t> bytes;
    bool IsOpen() const override { return true; }
    int BytesWaiting() override { return static_cast<int>(bytes.size()); }
    int Read(uint8_t* dest, int count) override
    {
        // Hands out the first count bytes and drops them from the queue, so a later read sees only
        // what is left.
        std::copy_n(bytes.begin(), count, dest);
        bytes.erase(bytes.begin(), bytes.begin() + count);
        return count;
    }
};

// Builds one uplink frame: two 0xAA header bytes, the code, a length byte, the payload given as
// hex, then an 8-bit sum of every byte before it. For code 0xF1 and payload "0064" the bytes are
// AA AA F1 02 00 64, and the sum 170+170+241+2+0+100 = 683 = 0x2AB wraps to 0xAB.
std::vector<uint8_t> Frame(uint8_t code, const QByteArray& payloadHex)
{
    const QByteArray payload = QByteArray::fromHex(payloadHex);
    std::vector<uint8_t> f;
    // Four header bytes plus the closing sum.
    f.reserve(size_t(payload.size()) + 5);
    // The length byte is the payload size cast to 8 bits.
    for (uint8_t b : {uint8_t(0xAA), uint8_t(0xAA), code, static_cast<uint8_t>(payload.size())}) {
        f.push_back(b);
    }
    for (char c : payload) {
        f.push_back(static_cast<uint8_t>(c));
    }
    // Summed in uint8_t so it wraps modulo 256; the header bytes are included.
    uint8_t sum = 0;
    for (uint8_t b : f) {
        sum = static_cast<uint8_t>(sum + b);
    }
    f.push_back(sum);
    return f;
}

}  // namespace

// QtTest runs init and cleanup around each private slot; each test creates the window itself,
// after writing any settings file the window should load.
class tst_TForm_rx2 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartWithoutFile();
    void enablingTheShownPageTakesACommit();
    void uncommittedEditIsNeitherUsedNorSaved();
    void frameTabChangeStoresThenShows();
    void dataTabChangeStoresThenShowsAndEmptiesTheValues();
    void burstOfTriggersCommitsOnce();
    void typedTypeNotInTheListTakesNoBytes();
    void settingsRoundTripAndFileOrder();
    void storedSumCheckOffStartsOff();
    void switchesAnswerTheMainWindow();

private:
    void NewWindow();
    void Pass(const std::vector<uint8_t>& frame);
    template <typename T>
    T* Control(const QString& name)
    {
        return telsoren::testing::FindControl<T>(*m_window, name);
    }
    QComboBox* TypeBox(int item) { return Control<QComboBox>(QString("cbb_framedata%1").arg(item)); }
    QByteArray FileBytes() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    // Construction order in init matters: the decoder and the assembler hold references to the
    // state, and the assembler also holds one to the decoder.
    std::unique_ptr<link::LinkState> m_state;
    std::unique_ptr<link::StandardDecoder> m_standard;
    std::unique_ptr<link::UplinkAssembler> m_assembler;
    std::unique_ptr<TForm_rx2> m_window;
    // Reused by every Pass; its queue is overwritten, not appended to.
    FramePort m_port;
};

void tst_TForm_rx2::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_state = std::make_unique<link::LinkState>();
    m_state->telemetry.USER_DATA.fill(kUntouched);
    // The standard decoder gets default-constructed sinks; the tests look only at the state.
    m_standard = std::make_unique<link::StandardDecoder>(*m_state, link::StandardDecoderSinks{});
    m_assembler = std::make_unique<link::UplinkAssembler>(*m_state, *m_standard);
}

void tst_TForm_rx2::cleanup()
{
    // The window goes before the folder it was given.
    m_window.reset();
    m_dir.reset();
}

void tst_TForm_rx2::NewWindow()
{
    // The old window is destroyed before the new one is built, so the new one reads the settings
    // file as the previous window left it.
    m_window.reset();
    // Loads RX2SET.INI from the folder when it exists; otherwise the defaults checked in
    // firstStartWithoutFile apply.
    m_window = std::make_unique<TForm_rx2>(*m_state, m_dir->path());
    // Points the assembler at this window's decoder, so user frames are decoded with this window's
    // definitions.
    m_assembler->SetUserFrameDecoder(&m_window->Decoder());
}

void tst_TForm_rx2::Pass(const std::vector<uint8_t>& frame)
{
    // Replaces any unread bytes with this one frame.
    m_port.bytes = frame;
    link::ReceiveOptions options;
    options.basicReceive = false;
    // The sum check follows the window's own setting, which storedSumCheckOffStartsOff relies on.
    options.sumCheck = m_window->SumCheck();
    // One poll consumes the whole frame, so the state is already updated when Pass returns.
    m_assembler->ReceivePoll(m_port, options);
}

QByteArray tst_TForm_rx2::FileBytes() const
{
    QFile file(m_dir->filePath("RX2SET.INI"));
    // Converts the settings file from code page 936 so contains() can match the UTF-8 literals
    // below; empty when the file is missing or cannot be opened.
    return file.open(QIODevice::ReadOnly)
               ? QByteArray::fromStdString(platform::DecodeCp936(file.readAll().toStdString()))
               : QByteArray();
}

void tst_TForm_rx2::firstStartWithoutFile()
{
    NewWindow();
    for (int f = 0; f < link::kUserFrameCount; ++f) {
        const link::UserFrameDefinition& def = m_window->Frames()[f];
        QVERIFY(!def.enable);
        QVERIFY(def.display);
        QCOMPARE(def.headerText, std::string("88"));
        // Function words follow the frame index in hex: frame 0 is A1, frame 8 is A9, and frame 9
        // is AA because arg(10, 0, 16) gives "a".
        QCOMPARE(QString::fromStdString(def.functionWord), QString("A%1").arg(f + 1, 0, 16).toUpper());
        QVERIFY(std::all_of(def.itemTypes.begin(), def.itemTypes.end(), [](int t) { return t == 1; }));
    }
    // The page shows AAAA and F1 while the stored definition of frame 0 holds 88 and A1; page and
    // definition differ until a commit.
    QCOMPARE(Control<QLineEdit>("Edit_framehead")->text(), QString("AAAA"));
    QCOMPARE(Control<QLineEdit>("Edit_framefun")->text(), QString("F1"));
    QVERIFY(!Control<QCheckBox>("ckb_framenable")->isChecked());
    QVERIFY(Control<QCheckBox>("ckb_frameshowenable")->isChecked());
    // Default item type 1 reads as Int16, checked here on the thirtieth item's box.
    QCOMPARE(TypeBox(30)->currentText(), QString("Int16"));
    QCOMPARE(Control<widgets::RadioGroup>("rdg_datafrom")->property("currentIndex").toInt(), 0);
    QCOMPARE(Control<widgets::RadioGroup>("rdg_dataaddr")->property("currentIndex").toInt(), 0);
    QVERIFY(m_window->SumCheck());
    QVERIFY(!Control<QCheckBox>("sSlider_datashow")->isChecked());

    // Sends each code from F1 to FA; with every frame disabled, slot 0 keeps its marker.
    for (int code = 0xF1; code <= 0xFA; ++code) {
        Pass(Frame(static_cast<uint8_t>(code), "0064"));
    }
    QCOMPARE(m_state->telemetry.USER_DATA[0], kUntouched);
}

void tst_TForm_rx2::enablingTheShownPageTakesACommit()
{
    NewWindow();
    // Ticking the box changes only the page; the save button commits it to frame 0.
    Control<QCheckBox>("ckb_framenable")->click();
    Control<QPushButton>("btn_saveframeset")->click();
    Pass(Frame(0xF1, "0064"));
    // Item 0 is a big-endian Int16: 00 64 gives 100.
    QCOMPARE(m_state->telemetry.USER_DATA[0], 100.0f);
    for (size_t k = 1; k < link::kUserValues; ++k) {
        QCOMPARE(m_state->telemetry.USER_DATA[k], kUntouched);
    }
}

void tst_TForm_rx2::uncommittedEditIsNeitherUsedNorSaved()
{
    NewWindow();
    m_window->show();
    Control<QCheckBox>("ckb_framenable")->click();
    // Index 3 is set on the page but never committed.
    TypeBox(1)->setCurrentIndex(3);
    Pass(Frame(0xF1, "0064"));
    // The page edits are not used: frame 0 is still disabled in the decoder.
    QCOMPARE(m_state->telemetry.USER_DATA[0], kUntouched);
    // Closing writes RX2SET.INI from the committed definitions, not from the page.
    m_window->close();
    const platform::IniFile saved(m_dir->filePath("RX2SET.INI"));
    QCOMPARE(saved.ReadInteger(QStringLiteral("帧设置0"), QStringLiteral("使能"), -1), 0);
    QCOMPARE(saved.ReadInteger(QStringLiteral("帧设置0"), QStringLiteral("数据类型0"), -1), 1);
    // A reopened window shows frame 0 disabled with type 1, both in its definition and on the
    // page.
    NewWindow();
    QVERIFY(!m_window->Frames()[0].enable);
    QCOMPARE(m_window->Frames()[0].itemTypes[0], 1);
    QVERIFY(!Control<QCheckBox>("ckb_framenable")->isChecked());
}

void tst_TForm_rx2::frameTabChangeStoresThenShows()
{
    NewWindow();
    Control<QCheckBox>("ckb_framenable")->click();
    TypeBox(1)->setCurrentIndex(4);
    // Switching frame tabs starts the commit delay instead of switching at once.
    Control<QTabBar>("TabControl_framenum")->setCurrentIndex(2);
    QVERIFY(m_window->FrameCommitDelay().isActive());
    // The page moves to frame 2 only when the delay runs out, after page 0's edits have been
    // stored.
    QTRY_COMPARE(m_window->CurrentFramePage(), 2);

    QVERIFY(m_window->Frames()[0].enable);
    QCOMPARE(m_window->Frames()[0].itemTypes[0], 4);
    // Frame 0 now stores the page's header AAAA in place of the default 88 that frame 2 still
    // holds.
    QCOMPARE(m_window->Frames()[0].headerText, std::string("AAAA"));
    QCOMPARE(m_window->Frames()[2].headerText, std::string("88"));
    QCOMPARE(Control<QLineEdit>("Edit_framefun")->text(), QString("F3"));
    QVERIFY(!Control<QCheckBox>("ckb_framenable")->isChecked());
    // The page now shows frame 2's own definition: disabled, with type 1.
    QCOMPARE(TypeBox(1)->currentIndex(), 1);

    // Type 4 reads four bytes as a float: 3F C0 00 00 is 1.5.
    Pass(Frame(0xF1, "3FC00000"));
    QCOMPARE(m_state->telemetry.USER_DATA[0], 1.5f);
}

void tst_TForm_rx2::dataTabChangeStoresThenShowsAndEmptiesTheValues()
{
    NewWindow();
    Control<QCheckBox>("ckb_framenable")->click();
    Control<QCheckBox>("sSlider_datashow")->click();
    auto* from = Control<widgets::RadioGroup>("rdg_datafrom");
    auto* addr = Control<widgets::RadioGroup>("rdg_dataaddr");
    auto* tabs = Control<QTabBar>("TabControl_datanum");
    // Points data slot 0 at item 1; the radio click also starts the commit delay.
    addr->Click(1);
    QTRY_COMPARE(m_window->Slots()[0].sourceItem, 1);

    tabs->setCurrentIndex(1);
    QTRY_COMPARE(m_window->CurrentDataSlot(), 1);
    // Slot 1 shows its own (default) source; slot 0 went back to item 2 only after the radio click.
    QCOMPARE(addr->CurrentIndex(), 0);
    QCOMPARE(m_window->Slots()[0].sourceItem, 1);

    // Payload 00 64 00 65 gives item 0 = 100 and item 1 = 101, so slot 0 (item 1) holds 101 and
    // slot 1 (item 0) holds 100.
    Pass(Frame(0xF1, "00640065"));
    QCOMPARE(m_state->telemetry.USER_DATA[0], 101.0f);
    QCOMPARE(m_state->telemetry.USER_DATA[1], 100.0f);
    // With data show on, the pending text carries the shown slot's value, 100 for slot 1, ended by
    // CR LF.
    QCOMPARE(QByteArray::fromStdString(m_state->pending.DataShowText), QByteArray("100\r\n"));
    // Puts text in the view so the emptying at the next tab change can be seen.
    m_window->DataShowView()->AppendText(u"100\r\n");

    // Slot 1's source frame is changed on the page only.
    from->Click(1);
    tabs->setCurrentIndex(0);
    QVERIFY2(m_window->DataShowView()->ToPlainText().isEmpty(), "emptied at the tab change, before the commit");
    QVERIFY(m_state->pending.DataShowText.empty());
    QTRY_COMPARE(m_window->CurrentDataSlot(), 0);
    // After the delay, slot 1's page edit is stored, and slot 0's page is shown again with item 1
    // and frame 0.
    QCOMPARE(m_window->Slots()[1].sourceFrame, 1);
    QCOMPARE(addr->CurrentIndex(), 1);
    QCOMPARE(from->CurrentIndex(), 0);
    Pass(Frame(0xF1, "00640065"));
    // The pending text now follows slot 0, whose item 1 holds 101.
    QCOMPARE(QByteArray::fromStdString(m_state->pending.DataShowText), QByteArray("101\r\n"));
}

void tst_TForm_rx2::burstOfTriggersCommitsOnce()
{
    NewWindow();
    auto* addr = Control<widgets::RadioGroup>("rdg_dataaddr");
    // Timed so the commit can be shown to come no earlier than one full delay after the first
    // trigger.
    QElapsedTimer clock;
    clock.start();
    addr->Click(5);
    Control<QTabBar>("TabControl_framenum")->setCurrentIndex(1);
    addr->Click(6);
    // Each trigger restarts the delay, so nothing is committed until it runs out after the last one.
    QVERIFY(m_window->FrameCommitDelay().isActive());
    // Neither the click on item 5 nor the tab change has been applied yet.
    QCOMPARE(m_window->Slots()[0].sourceItem, 0);
    QCOMPARE(m_window->CurrentFramePage(), 0);
    // The commit reads the page when it runs, so slot 0 gets the last click, item 6, not item 5.
    QTRY_COMPARE(m_window->Slots()[0].sourceItem, 6);
    QVERIFY(clock.elapsed() >= TForm_rx2::kCommitDelayMs);
    // The frame tab change queued between the clicks takes effect in the same commit.
    QCOMPARE(m_window->CurrentFramePage(), 1);
}

void tst_TForm_rx2::typedTypeNotInTheListTakesNoBytes()
{
    NewWindow();
    Control<QCheckBox>("ckb_framenable")->click();
    // Int17 is not one of the listed types and is stored as -1; lower-case uint8 still matches
    // type 0.
    TypeBox(1)->setEditText("Int17");
    TypeBox(2)->setEditText("uint8");
    // This radio click only starts the commit that stores the typed texts.
    Control<widgets::RadioGroup>("rdg_dataaddr")->Click(1);
    QTRY_COMPARE(m_window->Frames()[0].itemTypes[0], -1);
    QCOMPARE(m_window->Frames()[0].itemTypes[1], 0);
    // Item 0 (type -1) takes no bytes, so the single byte C8 goes to item 1 as Uint8, 200, and
    // slot 0 points at item 1.
    Pass(Frame(0xF1, "C8"));
    QCOMPARE(m_state->telemetry.USER_DATA[0], 200.0f);
    QVERIFY(m_window->Save_Set());
    // The -1 is written to the file as it is.
    QVERIFY(FileBytes().contains("数据类型0=-1"));
}

void tst_TForm_rx2::settingsRoundTripAndFileOrder()
{
    {
        // Written before the window exists, so the window loads it on construction.
        platform::IniFile ini(m_dir->filePath("RX2SET.INI"));
        // A stored function word is not read back: frame 3 keeps A4.
        ini.WriteString(QStringLiteral("帧设置3"), QStringLiteral("功能字"), "ZZ");
        ini.WriteString(QStringLiteral("帧设置3"), QStringLiteral("帧头"), "7E7E");
        ini.WriteInteger(QStringLiteral("帧设置3"), QStringLiteral("数据类型7"), 3);
        // Any non-zero enable value counts as on.
        ini.WriteInteger(QStringLiteral("帧设置3"), QStringLiteral("使能"), 5);
        ini.WriteInteger(QStringLiteral("数据设置4"), QStringLiteral("数据帧"), 3);
        ini.WriteInteger(QStringLiteral("数据设置4"), QStringLiteral("数据地址"), 7);
        ini.WriteInteger(QStringLiteral("数据设置5"), QStringLiteral("数据地址"), 40);
        QVERIFY(ini.Save());
    }
    NewWindow();
    const link::UserFrameDefinition def = m_window->Frames()[3];
    QVERIFY(def.enable);
    QCOMPARE(def.headerText, std::string("7E7E"));
    QCOMPARE(def.functionWord, std::string("A4"));
    QCOMPARE(def.itemTypes[7], 3);
    QCOMPARE(m_window->Slots()[4].sourceFrame, 3);
    QCOMPARE(m_window->Slots()[5].sourceItem, 40);
    // Items 0 to 6 keep type 1 at two bytes each (14 bytes), so item 7, type 3, reads the last
    // four bytes 07 5B CD 15 = 123456789. Slot 4 points at frame 3 item 7 and holds it as a float,
    // the nearest float being 123456792.
    Pass(Frame(0xF4, "0000000000000000000000000000075BCD15"));
    QCOMPARE(m_state->telemetry.USER_DATA[4], 123456792.0f);

    // With the file removed, Save_Set writes every section and key afresh.
    QFile::remove(m_dir->filePath("RX2SET.INI"));
    QVERIFY(m_window->Save_Set());
    const QByteArray text = FileBytes();
    QVERIFY(text.contains("功能字=A4"));
    QVERIFY(text.contains("帧头=7E7E"));
    // Sections and keys in the file's own order.
    QList<QByteArray> order = {"[帧设置0]",   "使能=0",       "显示=1",     "帧头=88",     "功能字=A1",
                               "数据类型0=1", "数据类型29=1", "[帧设置9]",  "[数据设置0]", "数据帧=0",
                               "数据地址=0",  "[数据设置19]", "[数据设置]", "SUM CHECK=1"};
    // Each piece must be found at or after the previous one; indexOf returns -1 for a missing
    // piece, which also fails the check.
    qsizetype at = 0;
    for (const QByteArray& piece : order) {
        const qsizetype next = text.indexOf(piece, at);
        QVERIFY2(next >= at, piece.constData());
        at = next;
    }

    // A window reopened from the rewritten file gets back the same item types and slot sources.
    NewWindow();
    QCOMPARE(m_window->Frames()[3].itemTypes, def.itemTypes);
    QCOMPARE(m_window->Slots()[4].sourceItem, 7);
}

void tst_TForm_rx2::storedSumCheckOffStartsOff()
{
    platform::IniFile ini(m_dir->filePath("RX2SET.INI"));
    // Only the sum-check key is stored; everything else takes its default.
    ini.WriteInteger(QStringLiteral("数据设置"), QStringLiteral("SUM CHECK"), 0);
    QVERIFY(ini.Save());
    NewWindow();
    QVERIFY(!m_window->SumCheck());
    QVERIFY(!Control<QCheckBox>("sSlider_datasumcheck")->isChecked());
    Control<QCheckBox>("ckb_framenable")->click();
    Control<QPushButton>("btn_saveframeset")->click();
    auto frame = Frame(0xF1, "0064");
    // XOR with 0x5A breaks the checksum: 0xAB becomes 0xF1.
    frame.back() ^= 0x5A;
    Pass(frame);
    // With the check off, the frame is decoded anyway.
    QCOMPARE(m_state->telemetry.USER_DATA[0], 100.0f);
}

void tst_TForm_rx2::switchesAnswerTheMainWindow()
{
    NewWindow();
    QVERIFY(!m_window->DumpFrames());
    QVERIFY(!m_window->ShowErrors());
    // These switches set what the main window reads through DumpFrames, ShowErrors and SumCheck.
    Control<QCheckBox>("sSlider_funframeshow")->click();
    Control<QCheckBox>("sSlider_errcodeshow")->click();
    Control<QCheckBox>("sSlider_datasumcheck")->click();
    QVERIFY(m_window->DumpFrames());
    QVERIFY(m_window->ShowErrors());
    QVERIFY(!m_window->SumCheck());
    QVERIFY(m_window->Save_Set());
    // Of the three switches, only the sum check is written to the file.
    QVERIFY(FileBytes().contains("SUM CHECK=0"));
    NewWindow();
    QVERIFY2(!m_window->DumpFrames() && !m_window->ShowErrors(), "these two are not stored");
}

QTEST_MAIN(tst_TForm_rx2)
#include "tst_advanced_receive_window.moc"
