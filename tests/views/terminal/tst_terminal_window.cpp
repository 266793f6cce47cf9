/*
 * Checks the terminal window TForm_rx1 on its own: its kSlotCount send slots, the receive format,
 * RX1SET.INI, the length limit on send text, and the find bar over the receive box. Each slot has
 * a text box, a hex or character choice, a period and an auto-send box. NewWindow builds the
 * window over a temporary folder with a sender, a callback that reports the master auto-send
 * switch from m_master, and a log sink, and captures message boxes into m_messages. Most tests use
 * SendRecorder as the sender; one uses a real serial port service over a pseudo-terminal to check
 * the bytes that leave.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <memory>

#include "../../find_control.h"
#include "link/link_sinks.h"
#include "link/serial_port_service.h"
#include "platform/ini_file.h"
#include "pty_pair.h"
#include "views/terminal/terminal_window.h"
#include "widgets/text_view.h"

using namespace telsoren;
using views::TForm_rx1;

namespace {

// Every text the window hands to the port service, with its hex flag.
class SendRecorder : public link::TextSender {
public:
    // Always reports success; the text arrives as UTF-8 and is kept with its hex flag.
    bool SendText(std::string_view text, bool asHex) override
    {
        sent.push_back({QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), asHex});
        ++perText[sent.back().first];
        return true;
    }
    std::vector<std::pair<QString, bool>> sent;
    // Send count for each distinct text, used by the timed sends; operator[] gives 0 for a text
    // never sent.
    std::map<QString, int> perText;
};

// Discards every log line; the port service needs a sink.
class NoLog : public link::LogSink {
public:
    void AppendLogLine(std::string_view) override {}
};

// Keeps every log line so tests can count the warnings about cut text.
class LogLines : public link::LogSink {
public:
    void AppendLogLine(std::string_view line) override
    {
        lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }
    QStringList lines;
};

// One unbroken line, the kind a text box lays out slowest, marked so that a cut shows where it fell.
QString LongLine(qsizetype size)
{
    QString text(size, QLatin1Char('A'));
    // Every thousandth character is the digit of its thousand, modulo 10: position 0 is '0', 3000
    // is '3', 12000 is '2'.
    for (qsizetype i = 0; i < size; i += 1000) {
        text[i] = QLatin1Char('0' + static_cast<char>(i / 1000 % 10));
    }
    return text;
}

// Section under which the send settings are stored.
const QString kSend = QStringLiteral("发送设置");

}  // namespace

class tst_TForm_rx1 : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartWithoutFile();
    void storedChoicesSelectTheirButtons();
    void settingsRoundTrip();
    void periodThatIsNoNumberStopsSaveAndClose();
    void periodThatIsNoNumberStopsUpdateAtItsSlot();
    void slotTextGoesToSendTextAsTyped_data();
    void slotTextGoesToSendTextAsTyped();
    void sendsReachThePortAsBytes_data();
    void sendsReachThePortAsBytes();
    void timedSlotsRunIndependentlyUnderTheMasterSwitch();
    void onTopFollowsItsBox();
    void storedSendTextPastTheLimitIsCut();
    void pastedSendTextPastTheLimitIsCut_data();
    void pastedSendTextPastTheLimitIsCut();
    void typingStopsAtTheLimit();
    void findInTheReceivedText_data();
    void findInTheReceivedText();
    void foundPlaceIsShownAndKept();

private:
    std::unique_ptr<TForm_rx1> NewWindow(link::TextSender& sender);
    template <typename T>
    T* Control(TForm_rx1& w, const QString& name)
    {
        return telsoren::testing::FindControl<T>(w, name);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    SendRecorder m_sender;
    LogLines m_log;
    // Read through the callback whenever the window asks, so a test flips it and then calls
    // UpdateAutoSend.
    bool m_master = false;
    // Texts the window would show in message boxes.
    QStringList m_messages;
};

void tst_TForm_rx1::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // One test object runs every test, so the recorded sends, log and messages are reset here.
    m_sender = {};
    m_log.lines.clear();
    m_master = false;
    m_messages.clear();
}

void tst_TForm_rx1::cleanup() { m_dir.reset(); }

// The sender is a parameter so a real port service can take the recorder's place.
std::unique_ptr<TForm_rx1> tst_TForm_rx1::NewWindow(link::TextSender& sender)
{
    auto w = std::make_unique<TForm_rx1>(
        sender, m_dir->path(), [this] { return m_master; }, &m_log);
    w->SetMessageBox([this](const QString& text) { m_messages << text; });
    return w;
}

void tst_TForm_rx1::firstStartWithoutFile()
{
    auto w = NewWindow(m_sender);
    // Without a file, every slot starts empty, in hex, with period 100 and no timer running.
    for (int n = 1; n <= TForm_rx1::kSlotCount; ++n) {
        QCOMPARE(Control<QPlainTextEdit>(*w, QString("Memo_tx%1").arg(n))->toPlainText(), QString());
        QVERIFY(Control<QRadioButton>(*w, QString("rdb_commtx%1hex").arg(n))->isChecked());
        QCOMPARE(Control<QLineEdit>(*w, QString("Edit_commtx%1time").arg(n))->text(), QString("100"));
        QVERIFY(!Control<QCheckBox>(*w, QString("ckb_commtx%1autosend").arg(n))->isChecked());
        QVERIFY(!w->Timers().IsEnabled(n));
    }
    QVERIFY(Control<QRadioButton>(*w, "rdb_commrx1hex")->isChecked());
    // Hex receive means the terminal is not in text mode.
    QVERIFY(!w->TerminalAsText());
    QVERIFY(!Control<QCheckBox>(*w, "chk_formontop")->isChecked());
}

void tst_TForm_rx1::storedChoicesSelectTheirButtons()
{
    platform::IniFile ini(m_dir->filePath("RX1SET.INI"));
    // For the mode keys, 0 means characters and any other number means hex, for send slots and RX
    // alike.
    ini.WriteInteger(kSend, "TX3", 0);
    ini.WriteInteger(kSend, "TX4", 7);
    ini.WriteString(kSend, "TX2STR", "AA AF 5B");
    ini.WriteInteger(kSend, "TX5TIM", 250);
    ini.WriteInteger(QStringLiteral("接收设置"), "RX", 0);
    QVERIFY(ini.Save());

    auto w = NewWindow(m_sender);
    QVERIFY(Control<QRadioButton>(*w, "rdb_commtx3chr")->isChecked());
    QVERIFY2(Control<QRadioButton>(*w, "rdb_commtx4hex")->isChecked(), "any non-zero number is true");
    QCOMPARE(Control<QPlainTextEdit>(*w, "Memo_tx2")->toPlainText(), QString("AA AF 5B"));
    QCOMPARE(Control<QLineEdit>(*w, "Edit_commtx5time")->text(), QString("250"));
    QVERIFY(Control<QRadioButton>(*w, "rdb_commrx1chr")->isChecked());
    QVERIFY(w->TerminalAsText());
}

void tst_TForm_rx1::settingsRoundTrip()
{
    {
        auto w = NewWindow(m_sender);
        Control<QPlainTextEdit>(*w, "Memo_tx1")->setPlainText("first line\nsecond line");
        Control<QPlainTextEdit>(*w, "Memo_tx4")->setPlainText("中文 text");
        Control<QRadioButton>(*w, "rdb_commtx4chr")->click();
        Control<QLineEdit>(*w, "Edit_commtx2time")->setText(" 0x20 ");
        Control<QLineEdit>(*w, "Edit_commtx3time")->setText("-5");
        Control<QRadioButton>(*w, "rdb_commrx1chr")->click();
        QVERIFY(w->Save_Set());
    }
    auto w = NewWindow(m_sender);
    // Only the first line of slot 1's text comes back.
    QCOMPARE(Control<QPlainTextEdit>(*w, "Memo_tx1")->toPlainText(), QString("first line"));
    QCOMPARE(Control<QPlainTextEdit>(*w, "Memo_tx4")->toPlainText(), QString("中文 text"));
    QVERIFY(Control<QRadioButton>(*w, "rdb_commtx4chr")->isChecked());
    QVERIFY(Control<QRadioButton>(*w, "rdb_commtx1hex")->isChecked());
    // Stored as the number it parses to: spaces are trimmed and 0x is read as hex, so it comes
    // back as 32.
    QCOMPARE(Control<QLineEdit>(*w, "Edit_commtx2time")->text(), QString("32"));
    // A negative period is saved and shown as typed.
    QCOMPARE(Control<QLineEdit>(*w, "Edit_commtx3time")->text(), QString("-5"));
    QVERIFY(w->TerminalAsText());
    // None of these values raised a message.
    QVERIFY(m_messages.isEmpty());
}

void tst_TForm_rx1::periodThatIsNoNumberStopsSaveAndClose()
{
    auto w = NewWindow(m_sender);
    // A letter O in place of a zero.
    Control<QLineEdit>(*w, "Edit_commtx3time")->setText("1O0");
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Closing runs the save, which refuses the bad period and keeps the window open.
    w->close();
    QVERIFY2(w->isVisible(), "the close waits until the period is corrected");
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages[0].contains("1O0"));

    const platform::IniFile ini(m_dir->filePath("RX1SET.INI"));
    // The partial file shows the order of writing: send texts first, then periods slot by slot up
    // to the bad one; the receive setting is never reached.
    QVERIFY(ini.HasKey(kSend, "TX5STR"));
    QVERIFY(ini.HasKey(kSend, "TX2TIM"));
    QVERIFY(!ini.HasKey(kSend, "TX3TIM"));
    QVERIFY(!ini.HasKey(kSend, "TX5TIM"));
    QVERIFY(!ini.HasKey(QStringLiteral("接收设置"), "RX"));

    // With the period corrected, the same close succeeds and writes 300.
    Control<QLineEdit>(*w, "Edit_commtx3time")->setText("300");
    w->close();
    QVERIFY(!w->isVisible());
    QCOMPARE(platform::IniFile(m_dir->filePath("RX1SET.INI")).ReadInteger(kSend, "TX3TIM", 0), 300);
}

void tst_TForm_rx1::periodThatIsNoNumberStopsUpdateAtItsSlot()
{
    auto w = NewWindow(m_sender);
    m_master = true;
    for (int n : {1, 3, 5}) {
        Control<QCheckBox>(*w, QString("ckb_commtx%1autosend").arg(n))->setChecked(true);
    }
    Control<QLineEdit>(*w, "Edit_commtx1time")->setText("5000");
    // An empty period is no number.
    Control<QLineEdit>(*w, "Edit_commtx3time")->setText("");
    // Slots are walked in order: slot 1 starts at 5000 ms, slot 3 raises the one message and is
    // not started, and the walk stops there.
    w->UpdateAutoSend();
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(w->Timers().IsEnabled(1));
    QCOMPARE(w->Timers().Interval(1), 5000);
    QVERIFY(!w->Timers().IsEnabled(3));
    QVERIFY2(!w->Timers().IsEnabled(5), "slots after the bad one keep their old state");
}

void tst_TForm_rx1::slotTextGoesToSendTextAsTyped_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    // Line breaks go out as CR LF; otherwise the sender gets the text as typed, hex included.
    QTest::addRow("hex with spaces and line breaks") << true << "AA AF\n01 02\n"
                                                     << "AA AF\r\n01 02\r\n";
    QTest::addRow("characters") << false << "你好\nFC"
                                << "你好\r\nFC";
    // Even an empty text is handed to the sender once.
    QTest::addRow("empty") << true << ""
                           << "";
}

void tst_TForm_rx1::slotTextGoesToSendTextAsTyped()
{
    QFETCH(bool, hex);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    auto w = NewWindow(m_sender);
    Control<QPlainTextEdit>(*w, "Memo_tx4")->setPlainText(typed);
    Control<QRadioButton>(*w, hex ? "rdb_commtx4hex" : "rdb_commtx4chr")->click();
    Control<QPushButton>(*w, "btn_commtx4")->click();
    QCOMPARE(m_sender.sent.size(), size_t(1));
    QCOMPARE(m_sender.sent[0].first, sent);
    QCOMPARE(m_sender.sent[0].second, hex);
}

void tst_TForm_rx1::sendsReachThePortAsBytes_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");
    // Spaces and line breaks are skipped and lower-case digits read as hex: AA AF 01 02 5B.
    QTest::addRow("HEX with spaces and line breaks") << true << "AA AF 01\n02 5b" << QByteArray::fromHex("AAAF01025B");
    // GBK: 你 is C4 E3, 好 is BA C3, then A and B, and the line break as 0D 0A.
    QTest::addRow("CHR Chinese text as GBK") << false << "你好AB\n" << QByteArray::fromHex("C4E3BAC341420D0A");
}

void tst_TForm_rx1::sendsReachThePortAsBytes()
{
    QFETCH(bool, hex);
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    // A pseudo-terminal takes the device's place; the service opens its slave side at 115200.
    link::testing::PtyPair pty;
    QVERIFY(pty.IsValid());
    link::LinkState state;
    NoLog log;
    link::SerialPortService port(state, log);
    QVERIFY(port.OpenPort(pty.SlaveName(), "115200"));
    QTRY_VERIFY(port.IsOpen());
    auto w = NewWindow(port);
    Control<QPlainTextEdit>(*w, "Memo_tx2")->setPlainText(typed);
    Control<QRadioButton>(*w, hex ? "rdb_commtx2hex" : "rdb_commtx2chr")->click();
    Control<QPushButton>(*w, "btn_commtx2")->click();
    // Reads back exactly the bytes the send should produce.
    QCOMPARE(pty.ReadFromSlave(bytes.size()), bytes);
    // The transmit counter counts bytes, not characters: 5 for the hex row and 8 for the GBK row.
    QTRY_COMPARE(state.counters.TxCount.load(), static_cast<int32_t>(bytes.size()));
    // Closed before the pair goes out of scope.
    port.ClosePort();
}

void tst_TForm_rx1::timedSlotsRunIndependentlyUnderTheMasterSwitch()
{
    auto w = NewWindow(m_sender);
    Control<QPlainTextEdit>(*w, "Memo_tx1")->setPlainText("A1");
    Control<QPlainTextEdit>(*w, "Memo_tx2")->setPlainText("B2");
    // Slot 1 keeps the default 100 ms.
    Control<QLineEdit>(*w, "Edit_commtx2time")->setText("250");
    auto* box1 = Control<QCheckBox>(*w, "ckb_commtx1autosend");
    auto* box2 = Control<QCheckBox>(*w, "ckb_commtx2autosend");

    // Master switch off: checking a slot starts nothing.
    box1->click();
    box2->click();
    QVERIFY(!w->Timers().IsEnabled(1));
    QVERIFY(!w->Timers().IsEnabled(2));

    // The main window's switch goes on and calls in: both start with the periods shown now.
    m_master = true;
    w->UpdateAutoSend();
    QCOMPARE(w->Timers().Interval(1), 100);
    QCOMPARE(w->Timers().Interval(2), 250);
    // At 100 ms, eight sends take about 0.8 s.
    QTRY_VERIFY_WITH_TIMEOUT(m_sender.perText["A1"] >= 8, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_sender.perText["B2"] >= 1, 10000);
    QVERIFY2(m_sender.perText["A1"] > m_sender.perText["B2"], "the 100 ms slot sends more often");

    // A click on "发送" sends once more at once; the timed sends go on.
    const int before = m_sender.perText["B2"];
    Control<QPushButton>(*w, "btn_commtx2")->click();
    // The manual send is counted at once, not on the next tick.
    QCOMPARE(m_sender.perText["B2"], before + 1);

    // Clearing slot 1's box stops slot 1 only.
    box1->click();
    QVERIFY(!w->Timers().IsEnabled(1));
    const int stoppedAt = m_sender.perText["A1"];
    const int b2 = m_sender.perText["B2"];
    QTRY_VERIFY_WITH_TIMEOUT(m_sender.perText["B2"] >= b2 + 2, 10000);
    QCOMPARE(m_sender.perText["A1"], stoppedAt);

    // Master off stops the rest.
    m_master = false;
    w->UpdateAutoSend();
    QVERIFY(!w->Timers().IsEnabled(2));
    // The master switch stops the timer but leaves the slot's box ticked.
    QVERIFY(box2->isChecked());
}

void tst_TForm_rx1::onTopFollowsItsBox()
{
    auto w = NewWindow(m_sender);
    w->show();
    auto* box = Control<QCheckBox>(*w, "chk_formontop");
    // Changing window flags hides a shown Qt widget, so the window has to show itself again.
    box->click();
    QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(w->isVisible());
    box->click();
    QVERIFY(!w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void tst_TForm_rx1::storedSendTextPastTheLimitIsCut()
{
    constexpr qsizetype kLimit = TForm_rx1::kSendTextLimit;
    // 600 Ki characters, longer than the limit.
    const QString stored = LongLine(600 * 1024);
    platform::IniFile ini(m_dir->filePath("RX1SET.INI"));
    ini.WriteString(kSend, "TX2STR", stored);
    // Exactly at the limit: kept whole and not named in the warning.
    ini.WriteString(kSend, "TX3STR", QString(kLimit, QLatin1Char('B')));
    // Less than the first, so that both fit in what a settings file may hold.
    ini.WriteString(kSend, "TX5STR", stored.left(300 * 1024));
    QVERIFY(ini.Save());

    auto w = NewWindow(m_sender);
    QCOMPARE(Control<QPlainTextEdit>(*w, "Memo_tx2")->toPlainText(), stored.left(kLimit));
    QCOMPARE(Control<QPlainTextEdit>(*w, "Memo_tx3")->toPlainText().size(), kLimit);
    QCOMPARE(Control<QPlainTextEdit>(*w, "Memo_tx5")->toPlainText().size(), kLimit);
    // One log line lists every cut key along with the limit.
    QCOMPARE(m_log.lines.size(), 1);
    QVERIFY2(m_log.lines[0].contains("TX2STR") && m_log.lines[0].contains("TX5STR") &&
                 !m_log.lines[0].contains("TX3STR") && m_log.lines[0].contains(QString::number(kLimit)),
             qPrintable(m_log.lines[0]));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Saving writes the cut text, so the file no longer holds the long original.
    QVERIFY(w->Save_Set());
    QCOMPARE(platform::IniFile(m_dir->filePath("RX1SET.INI")).ReadString(kSend, "TX2STR", {}), stored.left(kLimit));
}

void tst_TForm_rx1::pastedSendTextPastTheLimitIsCut_data()
{
    constexpr qsizetype kLimit = TForm_rx1::kSendTextLimit;
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("selectFrom");
    QTest::addColumn<int>("selectTo");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    const QString line = LongLine(600 * 1024);
    QTest::addRow("600 KB into an empty box") << "" << 0 << 0 << line << line.left(kLimit);
    // The selection from 3 to 5 covers BB; the six characters kept around it leave room for kLimit
    // - 6 pasted ones.
    QTest::addRow("over a selection") << "AA BB CC" << 3 << 5 << line << "AA " + line.left(kLimit - 6) + " CC";
    // A full box takes nothing, yet the paste is still reported.
    QTest::addRow("into a full box") << QString(kLimit, 'B') << kLimit << kLimit << "AA" << QString(kLimit, 'B');
    // The emoji is two UTF-16 units and only one fits, so nothing is inserted rather than half a
    // surrogate pair.
    QTest::addRow("never half a character")
        << QString(kLimit - 1, 'B') << kLimit - 1 << kLimit - 1 << QStringLiteral("😀") << QString(kLimit - 1, 'B');
}

void tst_TForm_rx1::pastedSendTextPastTheLimitIsCut()
{
    QFETCH(QString, before);
    QFETCH(int, selectFrom);
    QFETCH(int, selectTo);
    QFETCH(QString, pasted);
    QFETCH(QString, after);
    auto w = NewWindow(m_sender);
    auto* box = Control<QPlainTextEdit>(*w, "Memo_tx3");
    box->setPlainText(before);
    QTextCursor cursor = box->textCursor();
    cursor.setPosition(selectFrom);
    // Selects from selectFrom to selectTo, so the paste replaces that span.
    cursor.setPosition(selectTo, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    QGuiApplication::clipboard()->setText(pasted);
    // Makes sure the clipboard holds the text before pasting.
    QCOMPARE(QGuiApplication::clipboard()->text(), pasted);
    box->paste();
    QCOMPARE(box->toPlainText(), after);
    QCOMPARE(m_log.lines.size(), 1);
    // The one warning gives the pasted length and the limit.
    QVERIFY2(m_log.lines[0].contains(QString::number(pasted.size())) &&
                 m_log.lines[0].contains(QString::number(TForm_rx1::kSendTextLimit)),
             qPrintable(m_log.lines[0]));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    Control<QPushButton>(*w, "btn_commtx3")->click();
    // The send button sends the cut text.
    QCOMPARE(m_sender.sent.back().first, after);

    // A paste that fits is taken whole and says nothing.
    box->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("AA AF 01"));
    box->paste();
    QCOMPARE(box->toPlainText(), QStringLiteral("AA AF 01"));
    // Still only the earlier warning.
    QCOMPARE(m_log.lines.size(), 1);
}

void tst_TForm_rx1::typingStopsAtTheLimit()
{
    auto w = NewWindow(m_sender);
    auto* box = Control<QPlainTextEdit>(*w, "Memo_tx1");
    // Two characters short of the limit.
    box->setPlainText(QString(TForm_rx1::kSendTextLimit - 2, QLatin1Char('B')));
    box->moveCursor(QTextCursor::End);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTest::keyClicks(box, "CDEF");
    // Only C and D fit; E and F are dropped.
    QCOMPARE(box->toPlainText(), QString(TForm_rx1::kSendTextLimit - 2, QLatin1Char('B')) + "CD");
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, "G");
    // Backspace frees one place, which G takes.
    QVERIFY(box->toPlainText().endsWith("CG"));
    QCOMPARE(box->toPlainText().size(), TForm_rx1::kSendTextLimit);
}

void tst_TForm_rx1::findInTheReceivedText_data()
{
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("presses");  ///< n next, p previous, r Return, s Shift+Return
    QTest::addColumn<int>("found");        ///< where the selection starts in the plain text, -1 none
    QTest::addColumn<QString>("state");
    const QString answers = QStringLiteral("OK\r\nAT\r\nok\r\nOK");  // plain text "OK\nAT\nok\nOK"
    const QString wrappedDown = QStringLiteral("已到末尾，从开头继续");
    const QString wrappedUp = QStringLiteral("已到开头，从末尾继续");
    // Ignoring case, "ok" matches at 0, 6 and 9 of the plain text.
    QTest::addRow("next finds the first, case ignored") << answers << "ok"
                                                        << "n" << 0 << "";
    QTest::addRow("next again finds the second") << answers << "ok"
                                                 << "nn" << 6 << "";
    QTest::addRow("Return is next") << answers << "ok"
                                    << "rr" << 6 << "";
    // Three nexts reach 0, 6 and 9; the fourth goes round to 0 and says so.
    QTest::addRow("past the last it wraps to the first") << answers << "ok"
                                                         << "nnnn" << 0 << wrappedDown;
    QTest::addRow("previous goes back") << answers << "ok"
                                        << "nnp" << 0 << "";
    QTest::addRow("Shift+Return is previous") << answers << "ok"
                                              << "nns" << 0 << "";
    // From the first match, previous goes round to the last, at 9.
    QTest::addRow("previous from the first wraps to the last") << answers << "ok"
                                                               << "np" << 9 << wrappedUp;
    QTest::addRow("not found") << answers << "ERROR"
                               << "n" << -1 << QStringLiteral("未找到“ERROR”");
    // T at 4 and o at 6 sit on either side of the break at 5, so "TO" is not found.
    QTest::addRow("no match runs across a line break") << answers << "TO"
                                                       << "n" << -1 << QStringLiteral("未找到“TO”");
    // 温度 25 fills positions 0 to 4 and the break is 5, so 湿度 starts at 6.
    QTest::addRow("wide characters") << QStringLiteral("温度 25\n湿度 60") << QStringLiteral("湿度") << "n" << 6 << "";
    // The text is kept in blocks of 64 Ki characters; a match may straddle two.
    QTest::addRow("across the store's blocks")
        << QString(65533, QLatin1Char('x')) + QStringLiteral("AA BB CC") << "AA BB"
        << "n" << 65533 << "";
}

// Ctrl+F opens the find bar; next and previous select the match in the receive box, going round once,
// and the bar says when it went round or found nothing.
void tst_TForm_rx1::findInTheReceivedText()
{
    QFETCH(QString, received);
    QFETCH(QString, needle);
    QFETCH(QString, presses);
    QFETCH(int, found);
    QFETCH(QString, state);
    auto w = NewWindow(m_sender);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    auto* view = w->Rx1View();
    view->AppendText(received);
    // Ctrl+Home puts the cursor at the start, so the first next finds the first match.
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);

    auto* bar = Control<QWidget>(*w, "pnl_rx1find");
    auto* edit = Control<QLineEdit>(*w, "edt_rx1find");
    QVERIFY(!bar->isVisible());
    // Ctrl+F sent to the receive view opens the bar and moves focus to its edit.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(bar->isVisible());
    QTRY_VERIFY(edit->hasFocus());
    edit->insert(needle);  // as typed or pasted; QTest types only Latin-1
    for (const QChar press : presses) {
        if (press == QLatin1Char('n')) {
            Control<QPushButton>(*w, "btn_rx1findnext")->click();
        } else if (press == QLatin1Char('p')) {
            Control<QPushButton>(*w, "btn_rx1findprev")->click();
        } else {
            // r and s are Return and Shift+Return pressed in the edit.
            QTest::keyClick(edit, Qt::Key_Return, press == QLatin1Char('s') ? Qt::ShiftModifier : Qt::NoModifier);
        }
    }
    QCOMPARE(Control<QLabel>(*w, "lbl_rx1findstate")->text(), state);
    if (found < 0) {
        // A failed search leaves no selection.
        QVERIFY(!view->HasSelection());
    } else {
        QCOMPARE(view->SelectionStart(), qint64{found});
        // Compared without case, since matching ignores it.
        QCOMPARE(view->SelectedText().toLower(), needle.toLower());
    }
    // Escape in the edit hides the bar.
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
}

// A match far from the screen is scrolled into view, and text arriving afterwards leaves it there.
void tst_TForm_rx1::foundPlaceIsShownAndKept()
{
    auto w = NewWindow(m_sender);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* view = w->Rx1View();
    QString lines;
    for (int i = 0; i < 2000; ++i) {
        lines += QStringLiteral("line %1\r\n").arg(i);
    }
    view->AppendText(lines);
    QVERIFY(view->IsAtEnd());
    w->OpenFindBar();
    QTest::keyClicks(Control<QLineEdit>(*w, "edt_rx1find"), QStringLiteral("line 250"));
    QTest::keyClick(Control<QLineEdit>(*w, "edt_rx1find"), Qt::Key_Return);
    QCOMPARE(view->SelectedText(), QStringLiteral("line 250"));
    auto* bar = view->verticalScrollBar();
    QVERIFY2(bar->value() <= 250 && 250 < bar->value() + bar->pageStep(), qPrintable(QString::number(bar->value())));
    const int shown = bar->value();
    view->AppendText(QStringLiteral("more\r\n"));
    // New text leaves the view on the match.
    QCOMPARE(bar->value(), shown);
}

QTEST_MAIN(tst_TForm_rx1)
#include "tst_terminal_window.moc"
