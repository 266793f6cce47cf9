// The terminal and the advanced receive window inside the whole program: the main window's switches and
// receive tick reach them, and frames from the port end up in their boxes.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "../../link/link_fakes.h"
#include "../../link/pty_pair.h"
#include "app/app.h"
#include "platform/ini_file.h"
#include "views/receive/rx2_settings.h"
#include "views/terminal/terminal_window.h"
#include "widgets/on_off_switch.h"
#include "widgets/text_view.h"

using namespace telsoren;
using app::FunctionSwitch;
using link::testing::UplinkFrameBytes;

// Runs the whole app with its port opened on the slave name of a pseudo-terminal pair; bytes
// written through the pair reach the app, and the tests read the windows' boxes and the shared
// link state.
class tst_ReceiveWindowsInApp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void userFramesReachTheirBoxesUnderTheSwitches();
    void masterSwitchAndReceiveFormatReachTheTerminal();
    void pausedTerminalKeepsCountingAndResumeShowsAll();
    void foundPlaceStaysWhileDataArrives();

private:
    void Build();
    template <typename T>
    T* Find(const char* window, const char* name)
    {
        for (QWidget* w : m_app->Windows().All()) {
            if (w->objectName() == QLatin1String(window)) {
                if (T* c = w->findChild<T*>(QLatin1String(name))) {
                    return c;
                }
            }
        }
        if (T* c = m_app->MainWindow().findChild<T*>(QLatin1String(name))) {
            return c;
        }
        qFatal("no control %s", name);
    }
    // Sets a function switch directly on the main window.
    void Switch(FunctionSwitch which, bool on) { m_app->MainWindow().SetOn(which, on); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<link::testing::PtyPair> m_pty;
    std::unique_ptr<app::App> m_app;
};

void tst_ReceiveWindowsInApp::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_pty = std::make_unique<link::testing::PtyPair>();
    // Nothing here can run without a working pseudo-terminal pair.
    QVERIFY(m_pty->IsValid());
}

void tst_ReceiveWindowsInApp::cleanup()
{
    if (m_app) {
        // The port is closed first, then the app, the pair and the folder go in that order.
        m_app->Port().ClosePort();
    }
    m_app.reset();
    m_pty.reset();
    m_dir.reset();
}

void tst_ReceiveWindowsInApp::Build()
{
    app::StartOptions options;
    options.settingsDir = m_dir->path();
    options.edition = 1;
    options.portName = m_pty->SlaveName();
    options.openPort = true;
    m_app = std::make_unique<app::App>(options);
    // Message boxes are swallowed so no modal dialog halts the run.
    m_app->MainWindow().SetMessageBox([](const QString&) {});
    m_app->Start();
    // Start can return before the port is open, so this waits for it.
    QTRY_VERIFY(m_app->Port().IsOpen());
}

void tst_ReceiveWindowsInApp::userFramesReachTheirBoxesUnderTheSwitches()
{
    // Written before Build so the app's receive window loads it: frame 0 is enabled with item 1 as
    // Uint8, and data slot 1 takes frame 0 item 1.
    views::Rx2Settings s;
    s.frames[0].enable = true;
    s.frames[0].itemTypes[1] = static_cast<int>(link::ItemType::Uint8);
    s.sources[1] = {0, 1};
    platform::IniFile ini(m_dir->filePath("RX2SET.INI"));
    views::WriteRx2Settings(s, ini);
    QVERIFY(ini.Save());
    Build();
    link::LinkState& state = m_app->State();
    Switch(FunctionSwitch::Rx2, true);
    Switch(FunctionSwitch::RxShow, true);
    Switch(FunctionSwitch::WaveShow, false);
    Find<QCheckBox>("TForm_rx2", "sSlider_datashow")->click();
    auto* rx2 = Find<widgets::TextView>("TForm_rx2", "redt_rx2");
    auto* values = Find<widgets::TextView>("TForm_rx2", "redt_datashow");

    // Payload 00 64 07: item 0 as Int16 gives 100, and item 1 as Uint8 gives 7.
    QVERIFY(m_pty->WriteToSlave(UplinkFrameBytes(0xF1, QByteArray::fromHex("006407"))));
    QTRY_COMPARE(state.telemetry.USER_DATA[0], 100.0f);
    QCOMPARE(state.telemetry.USER_DATA[1], 7.0f);
    // The dump puts header, code and length together, then each item, then the sum; B3 is the
    // 8-bit sum of AA AA F1 03 00 64 07.
    QTRY_COMPARE(rx2->ToPlainText(), QStringLiteral("AAAAF103 0064 07 B3\n"));
    // The value box shows slot 0's value once data show is switched on.
    QTRY_COMPARE(values->ToPlainText(), QStringLiteral("100\n"));
    const int32_t index = state.WaveSampleIndex;

    // "收码显示" off: decoded, not dumped. "波形显示" on: one sample per frame.
    Switch(FunctionSwitch::RxShow, false);
    Switch(FunctionSwitch::WaveShow, true);
    // Read after the switches change, so only the next frame is counted.
    const int32_t indexOn = state.WaveSampleIndex;
    QVERIFY(m_pty->WriteToSlave(UplinkFrameBytes(0xF1, QByteArray::fromHex("006508"))));
    QTRY_COMPARE(state.telemetry.USER_DATA[1], 8.0f);
    // With dumping off, the box still holds only the first frame.
    QCOMPARE(rx2->ToPlainText(), QStringLiteral("AAAAF103 0064 07 B3\n"));
    // Each frame adds exactly one wave sample while the wave display is on.
    QCOMPARE(state.WaveSampleIndex, indexOn + 1);
    QVERIFY(indexOn >= index);
}

void tst_ReceiveWindowsInApp::masterSwitchAndReceiveFormatReachTheTerminal()
{
    Build();
    // Reached through the app's window set so its timers can be read.
    auto* rx1 = qobject_cast<views::TForm_rx1*>(m_app->Windows().Set().rx1);
    QVERIFY(rx1 != nullptr);
    // Ticking slot 1's auto-send box does not start its timer while the main AutoSend switch is
    // off.
    Find<QCheckBox>("TForm_rx1", "ckb_commtx1autosend")->click();
    QVERIFY(!rx1->Timers().IsEnabled(1));
    Switch(FunctionSwitch::AutoSend, true);
    QVERIFY(rx1->Timers().IsEnabled(1));
    Switch(FunctionSwitch::AutoSend, false);
    QVERIFY(!rx1->Timers().IsEnabled(1));

    Switch(FunctionSwitch::RxTx1, true);
    Find<QRadioButton>("TForm_rx1", "rdb_commrx1chr")->click();
    // C4 E3 is one GBK character; the receive box in character mode shows it as 你 after the ASCII
    // OK.
    QVERIFY(m_pty->WriteToSlave(QByteArray("OK\xC4\xE3", 4)));
    QTRY_COMPARE(Find<widgets::TextView>("TForm_rx1", "redt_rx1")->ToPlainText(), QStringLiteral("OK你"));
}

// "暂停显示" stops the box for reading: bytes are still counted and kept, "缓存清除" empties what was
// kept too, and resuming shows everything that arrived meanwhile.
void tst_ReceiveWindowsInApp::pausedTerminalKeepsCountingAndResumeShowsAll()
{
    Build();
    Switch(FunctionSwitch::RxTx1, true);
    Find<QRadioButton>("TForm_rx1", "rdb_commrx1chr")->click();
    auto* box = Find<widgets::TextView>("TForm_rx1", "redt_rx1");
    auto* pause = Find<QPushButton>("TForm_rx1", "btn_rx1pause");
    auto* waiting = Find<QLabel>("TForm_rx1", "lbl_rx1paused");
    const link::LinkCounters& counters = m_app->State().counters;
    // Four bytes; the box shows the CR LF as one line break.
    QVERIFY(m_pty->WriteToSlave("AT\r\n"));
    QTRY_COMPARE(box->ToPlainText(), QStringLiteral("AT\n"));

    pause->click();
    QVERIFY(pause->isChecked());
    QCOMPARE(pause->text(), QStringLiteral("继续显示"));
    // Fourteen bytes: OK with CR LF is four, and +CSQ: 21 with CR LF is ten.
    QVERIFY(m_pty->WriteToSlave("OK\r\n+CSQ: 21\r\n"));
    // The receive counter keeps going while paused: 4 + 14 = 18.
    QTRY_COMPARE(counters.RxCount.load(), 4 + 14);
    // The waiting label gives the number of bytes held back, 14.
    QTRY_VERIFY2(waiting->text().contains(QStringLiteral("14")), qPrintable(waiting->text()));
    QCOMPARE(box->ToPlainText(), QStringLiteral("AT\n"));

    pause->click();
    QVERIFY(!pause->isChecked());
    QCOMPARE(pause->text(), QStringLiteral("暂停显示"));
    QCOMPARE(box->ToPlainText(), QStringLiteral("AT\nOK\n+CSQ: 21\n"));
    // Resuming leaves the view scrolled to the end.
    QVERIFY(box->IsAtEnd());
    QVERIFY(waiting->text().isEmpty());

    pause->click();
    QVERIFY(m_pty->WriteToSlave("lost"));
    QTRY_COMPARE(counters.RxCount.load(), 4 + 14 + 4);
    QTRY_VERIFY(waiting->text().contains(QStringLiteral("4")));
    // Four more bytes are held; the main window's clear button drops them together with the shown
    // text, so resuming shows nothing.
    Find<QPushButton>("TForm_main", "btn_clear")->click();
    pause->click();
    QCOMPARE(box->ToPlainText(), QString());
}

// A place found in the terminal stays on screen while the port keeps delivering.
void tst_ReceiveWindowsInApp::foundPlaceStaysWhileDataArrives()
{
    Build();
    Switch(FunctionSwitch::RxTx1, true);
    Find<QRadioButton>("TForm_rx1", "rdb_commrx1chr")->click();
    auto* rx1 = qobject_cast<views::TForm_rx1*>(m_app->Windows().Set().rx1);
    rx1->show();
    auto* box = Find<widgets::TextView>("TForm_rx1", "redt_rx1");
    QByteArray lines;
    // 300 lines make the box far taller than its view.
    for (int i = 0; i < 300; ++i) {
        lines += "reading " + QByteArray::number(i) + "\r\n";
    }
    QVERIFY(m_pty->WriteToSlave(lines));
    QTRY_VERIFY(box->ToPlainText().endsWith(QStringLiteral("reading 299\n")));
    QVERIFY(box->IsAtEnd());

    rx1->OpenFindBar();
    auto* edit = Find<QLineEdit>("TForm_rx1", "edt_rx1find");
    edit->setText(QStringLiteral("reading 20"));
    Find<QPushButton>("TForm_rx1", "btn_rx1findnext")->click();
    QCOMPARE(box->SelectedText(), QStringLiteral("reading 20"));
    // The view has left the end to show the match.
    const int shown = box->verticalScrollBar()->value();
    QVERIFY(!box->IsAtEnd());

    const qint64 before = box->CharacterCount();
    QVERIFY(m_pty->WriteToSlave("reading 300\r\n"));
    QTRY_VERIFY(box->CharacterCount() > before);
    // New text is added without moving the view.
    QCOMPARE(box->verticalScrollBar()->value(), shown);
}

QTEST_MAIN(tst_ReceiveWindowsInApp)
#include "tst_receive_windows_in_app.moc"
