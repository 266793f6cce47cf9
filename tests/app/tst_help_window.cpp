/*
 * Tests the help window, which init builds fresh for each test with fixed web addresses and a URL
 * opener that only records. The checks read the QTextBrowser named redt_help: the order and counts
 * of its parts, and that each address is one clickable link in the palette's link colour. They
 * also build its embedded C example strictly and check it talks the link protocol both ways with
 * the app's receive classes. Finally, every quoted caption must appear on a real control of a
 * started app, and the listed item types must match link::kItemTypeNames.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include "../link/link_fakes.h"
#include "app/app.h"
#include "app/help_window.h"
#include "link/downlink_frames.h"
#include "link/pid_table.h"
#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "link/user_frames.h"

using namespace telsoren;

namespace {

app::WebAddresses TestAddresses()
{
    // Fixed addresses that the checks search for verbatim; the shop address carries a query so the
    // link has to take in "?" and "=" as well.
    app::WebAddresses a;
    a.site = QStringLiteral("https://site.test/");
    a.forum = QStringLiteral("https://forum.test/bbs");
    a.shop = QStringLiteral("https://shop.test/item?id=7");
    a.news = QStringLiteral("https://site.test/news/");
    return a;
}

// Runs a program to its end; the output, or a failure with what it said.
bool Run(const QString& program, const QStringList& arguments, const QByteArray& input, QByteArray* output)
{
    // Waits up to 30 s for the start and 120 s for the end. A failed start, a crash or a nonzero
    // exit code returns false, and output is then left untouched.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        qWarning() << program << "did not start";
        return false;
    }
    // Writes all input and then closes stdin, so a program reading until end of input can finish.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments << "failed:" << process.readAllStandardError();
        return false;
    }
    *output = process.readAllStandardOutput();
    return true;
}

}  // namespace

class tst_HelpWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void partsInOrder();
    void addressesAreLinks_data();
    void addressesAreLinks();
    void linksTakeTheSkinsLinkColour();
    void exampleCodeSendsWhatWeDecode();
    void quotedCaptionsExist();
    void typesAreTheReceiveWindows();

private:
    // Looked up by name on each call, so it always follows the window that init built most
    // recently.
    QTextBrowser* Text() { return m_window->findChild<QTextBrowser*>(QStringLiteral("redt_help")); }

    std::unique_ptr<app::TForm_help> m_window;
    // Every URL the window asked to open, in order; cleared in init, so each test starts empty.
    QStringList m_opened;
};

void tst_HelpWindow::init()
{
    m_opened.clear();
    m_window = std::make_unique<app::TForm_help>(TestAddresses());
    // The opener only records, so a click can be checked without starting a browser.
    m_window->SetUrlOpener([this](const QString& url) { m_opened << url; });
    // Shown so that layout, cursor geometry and mouse clicks act on a laid-out viewport.
    m_window->show();
}

void tst_HelpWindow::cleanup() { m_window.reset(); }

void tst_HelpWindow::partsInOrder()
{
    const QString text = Text()->toPlainText();
    QVERIFY(Text()->isReadOnly());
    const QStringList headings = {QStringLiteral("欢迎使用Telsoren地面站"),
                                  QStringLiteral("■地面站特点介绍"),
                                  QStringLiteral("■地面站功能介绍"),
                                  QStringLiteral("FAQ："),
                                  app::TForm_help::kCodeStart,
                                  app::TForm_help::kCodeEnd};
    // Starting at -1, and needing at > last, means a heading that is absent (indexOf gives -1)
    // fails, and each heading must come after the one before.
    qsizetype last = -1;
    for (const QString& heading : headings) {
        const qsizetype at = text.indexOf(heading);
        QVERIFY2(at > last, qPrintable(heading));
        last = at;
    }
    // The welcome part is all the text before the second heading, and it must name the site, forum
    // and shop.
    const QString welcome = text.left(text.indexOf(headings[1]));
    const app::WebAddresses a = TestAddresses();
    for (const QString& address : {a.site, a.forum, a.shop}) {
        QVERIFY2(welcome.contains(address), qPrintable(address));
    }
    // Four points, a paragraph for each of the fourteen windows, ten questions.
    auto numbered = [&text](const QString& from, const QString& to, const QString& pattern) {
        // Takes from the first heading up to the next. With MultilineOption, ^ matches at each
        // line start, so only numbered items that open a line are counted.
        const qsizetype start = text.indexOf(from);
        const QString part = text.mid(start, text.indexOf(to) - start);
        return part.count(QRegularExpression(pattern, QRegularExpression::MultilineOption));
    };
    QCOMPARE(numbered(headings[1], headings[2], QStringLiteral("^\\d+、")), 4);
    QCOMPARE(numbered(headings[2], headings[3], QStringLiteral("^\\d+、")), 14);
    QCOMPARE(numbered(headings[3], headings[4], QStringLiteral("^\\d+、问：")), 10);
}

void tst_HelpWindow::addressesAreLinks_data()
{
    QTest::addColumn<QString>("address");
    const app::WebAddresses a = TestAddresses();
    QTest::addRow("web site") << a.site;
    QTest::addRow("forum") << a.forum;
    QTest::addRow("shop, with a query") << a.shop;
    QTest::addRow("news page") << a.news;
}

void tst_HelpWindow::addressesAreLinks()
{
    QFETCH(QString, address);
    QTextDocument* document = Text()->document();
    // find returns a null cursor when the text is absent; otherwise the cursor selects the first
    // occurrence.
    const QTextCursor found = document->find(address);
    QVERIFY(!found.isNull());
    // The whole address is one link to itself.
    QTextCursor inside(document);
    // charFormat gives the format of the character before the cursor, so start + 1 tests the first
    // character and selectionEnd the last.
    inside.setPosition(found.selectionStart() + 1);
    QCOMPARE(inside.charFormat().anchorHref(), address);
    inside.setPosition(found.selectionEnd());
    QCOMPARE(inside.charFormat().anchorHref(), address);

    // A click on it opens it.
    QTextCursor middle(document);
    // The midpoint of the selection puts the click inside the link text rather than on its edges.
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    Text()->setTextCursor(middle);
    // Scrolled first because cursorRect is in viewport coordinates, and a point outside the
    // viewport would not reach the text.
    Text()->ensureCursorVisible();
    const QPoint point = Text()->cursorRect(middle).center();
    QTest::mouseClick(Text()->viewport(), Qt::LeftButton, {}, point);
    // Exactly one URL must be recorded, and it must be the whole address.
    QCOMPARE(m_opened, QStringList{address});
}

void tst_HelpWindow::linksTakeTheSkinsLinkColour()
{
    // The old palette is kept so it can be put back for the tests that follow.
    const QPalette before = QApplication::palette();
    QPalette skin = before;
    skin.setColor(QPalette::Link, QColor(0x6C, 0xB8, 0xFF));
    QApplication::setPalette(skin);
    QTextCursor link(Text()->document());
    // One past the start tests the first character of the forum link.
    link.setPosition(Text()->document()->find(TestAddresses().forum).selectionStart() + 1);
    // The toolkit may deliver the change later; the colour must follow it.
    QTRY_COMPARE(link.charFormat().foreground().color(), QColor(0x6C, 0xB8, 0xFF));
    QApplication::setPalette(before);
}

// The example code is taken from the help as shown, built for the flight controller and for the PC, and
// its frames must come through our receive pass with every value intact; it must also understand what we
// send it: a PID frame (answered with its checksum) and the read request (answered with all PID frames).
void tst_HelpWindow::exampleCodeSendsWhatWeDecode()
{
    // Skipped, not failed, when no cc is on PATH.
    const QString cc = QStandardPaths::findExecutable(QStringLiteral("cc"));
    if (cc.isEmpty()) {
        QSKIP("no C compiler");
    }
    const QString text = Text()->toPlainText();
    const qsizetype start = text.indexOf(app::TForm_help::kCodeStart);
    const qsizetype end = text.indexOf(app::TForm_help::kCodeEnd);
    QVERIFY(start >= 0 && end > start);
    // The text between the two markers, kCodeStart included; the next step then drops all of it
    // before the first C comment.
    QString code = text.mid(start, end - start);
    code = code.mid(code.indexOf(QStringLiteral("/*")));  // from the code's first comment on

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("example.c"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(code.toUtf8());
    file.close();
    // Strict C99 with every warning an error, so any warning in the help's code fails the test.
    const QStringList strict = {QStringLiteral("-std=c99"), QStringLiteral("-Wall"), QStringLiteral("-Wextra"),
                                QStringLiteral("-pedantic"), QStringLiteral("-Werror")};
    QByteArray ignored;
    // The first build, with -c and without PC_DEMO, only has to compile; its object file is not
    // used again.
    QVERIFY(Run(cc, strict + QStringList{QStringLiteral("-c"), source, QStringLiteral("-o"), dir.filePath("fc.o")}, {},
                &ignored));
    const QString program = dir.filePath(QStringLiteral("example"));
    // The second build defines PC_DEMO and links the program that is run below.
    QVERIFY(Run(cc, strict + QStringList{QStringLiteral("-DPC_DEMO"), source, QStringLiteral("-o"), program}, {},
                &ignored));

    // Nine PID values sent for group 1; the loop below expects them back as the table's first nine
    // entries.
    const std::vector<int> written = {150, 2, 100, 151, 3, 101, 30000, 0, 1};
    const std::vector<uint8_t> pidFrame = link::BuildPidFrame(1, written);
    const auto readRequest =
        link::BuildCommandFrame(link::DownlinkCode::Read, link::CodeByte(link::ReadRequest::AllPid));
    QByteArray input("\x00\xAA\x13", 3);  // noise before the first frame
    input.append(reinterpret_cast<const char*>(pidFrame.data()), static_cast<qsizetype>(pidFrame.size()));
    input.append(reinterpret_cast<const char*>(readRequest.data()), static_cast<qsizetype>(readRequest.size()));
    QByteArray output;
    // All input goes to the program on stdin; whatever it writes to stdout is what it sent back.
    QVERIFY(Run(program, {}, input, &output));

    // The receive side uses the app's own classes: the sinks record log and offset effects and
    // fill the PID table, while the assembler feeds the decoder from the fake port.
    link::LinkState state;
    link::PidTable pids;
    link::testing::EffectRecorder effects;
    link::StandardDecoderSinks sinks;
    sinks.log = &effects;
    sinks.offsets = &effects;
    sinks.pids = &pids;
    link::StandardDecoder decoder(state, sinks);
    link::UplinkAssembler assembler(state, decoder);
    link::testing::FakePort port;
    // The whole output is queued at once, so the single ReceivePoll below has to take it all in.
    port.Queue(std::vector<uint8_t>(output.begin(), output.end()));
    link::ReceiveOptions options;
    // The advanced receive path, with errors shown and frames dumped, writes the Rx2Text checked
    // below.
    options.basicReceive = false;
    options.showErrors = true;
    options.dumpFrames = true;
    assembler.ReceivePoll(port, options);

    // Every byte was part of a good frame: one dump line per frame and no error marker.
    const QString dump = QString::fromStdString(state.pending.Rx2Text);
    QVERIFY2(!dump.contains(QStringLiteral("错")), qPrintable(dump));
    // RxCount equal to the output size means the one poll consumed every byte.
    QCOMPARE(state.counters.RxCount.load(), output.size());

    // The answer to the PID frame sets AckEvent and carries that frame's checksum, which is its
    // last byte.
    QVERIFY(state.AckEvent.IsSet());
    QCOMPARE(int(state.AckChecksum.load()), int(pidFrame.back()));

    for (int i = 0; i < link::PidTable::kCount; ++i) {
        // Entries past the nine written come from the answer to the read request and must equal
        // 100 * (i / 3) + i % 3; for example, i = 10 gives 301 and i = 14 gives 402.
        const int expected = i < 9 ? written[static_cast<size_t>(i)] : 100 * (i / 3) + i % 3;
        QCOMPARE(pids.Value(i), expected);
    }

    const link::TelemetryState& t = state.telemetry;
    // Telemetry the example program's frames must carry; QCOMPARE compares float and double values
    // with a fuzzy comparison.
    QCOMPARE(t.ANGLE_X, 12.5f);
    QCOMPARE(t.ANGLE_Y, -3.25f);
    QCOMPARE(t.ANGLE_Z, 178.75f);
    QCOMPARE(t.ALT_CSB, 1.25f);
    QCOMPARE(t.ALT_PRS, 123.5f);
    QVERIFY(t.FLY_ARMED);
    const std::array<int32_t, 9> sensors = {t.ACC_X,  t.ACC_Y, t.ACC_Z, t.GYRO_X, t.GYRO_Y,
                                            t.GYRO_Z, t.MAG_X, t.MAG_Y, t.MAG_Z};
    QCOMPARE(sensors, (std::array<int32_t, 9>{100, -200, 4096, 15, -16, 17, -300, 250, 1000}));
    const std::array<int32_t, 10> rc = {t.RC_THROT, t.RC_YAW,  t.RC_ROLL, t.RC_PITCH, t.RC_AUX1,
                                        t.RC_AUX2,  t.RC_AUX3, t.RC_AUX4, t.RC_AUX5,  t.RC_AUX6};
    QCOMPARE(rc, (std::array<int32_t, 10>{1000, 1500, 1510, 1490, 1100, 1200, 1300, 1400, 1600, 2000}));
    QCOMPARE(t.Gps_Data.Latitude, 39.9096045);
    QCOMPARE(t.Gps_Data.Longitude, 116.3972282);
    QCOMPARE(t.Gps_Data.Alt, 52.5);
    QCOMPARE(t.Gps_Data.Spd, 3.25);
    QCOMPARE(t.Gps_Data.Hac, 1.5);
    QCOMPARE(t.Gps_Data.Vac, 2.25);
    QCOMPARE(t.Gps_Data.Sta, 3);
    QCOMPARE(t.Gps_Data.Svn, 12);
    QCOMPARE(t.VOTAGE1, 12.6f);
    QCOMPARE(t.VOTAGE2, 5.02f);
    QCOMPARE(t.VOTAGE3, 3.3f);
    const std::array<int32_t, 8> motors = {t.MOTO_PWM_1, t.MOTO_PWM_2, t.MOTO_PWM_3, t.MOTO_PWM_4,
                                           t.MOTO_PWM_5, t.MOTO_PWM_6, t.MOTO_PWM_7, t.MOTO_PWM_8};
    QCOMPARE(motors, (std::array<int32_t, 8>{100, 200, 300, 400, 500, 600, 700, -1}));
    // The offsets sink records a formatted event, and one with exactly these two values must be
    // among them.
    QVERIFY(std::find(effects.events.begin(), effects.events.end(), "offsets 1.250000 -0.500000") !=
            effects.events.end());
}

// What the help puts in quotes is a caption the user is to find: every one is on a control of the program.
void tst_HelpWindow::quotedCaptionsExist()
{
    // A separate app in its own temporary folder, so this test does not depend on init's window.
    QTemporaryDir dir;
    app::StartOptions options;
    options.settingsDir = dir.path();
    options.edition = 1;
    app::App program(options);
    // Messages are routed to a no-op, so nothing Start reports is shown.
    program.MainWindow().SetMessageBox([](const QString&) {});
    program.Start();

    // The replay and link-state windows are added by hand beside Windows().All().
    QList<QWidget*> windows{&program.MainWindow(), &program.ReplayWindow(), &program.LinkStateWindow()};
    for (QWidget* window : program.Windows().All()) {
        windows << window;
    }
    QSet<QString> shown;
    for (QWidget* window : windows) {
        // Both the full title and its part after the last "--" are kept, so a quote may name
        // either; a title without "--" adds itself twice, once as each.
        shown << window->windowTitle() << window->windowTitle().section(QStringLiteral("--"), -1);
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // Only buttons, labels, group boxes and tab bars are read, and each widget counts
            // once, by the first of these types it matches.
            if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                shown << button->text();
            } else if (auto* label = qobject_cast<QLabel*>(w)) {
                shown << label->text();
            } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
                shown << group->title();
            } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
                for (int i = 0; i < tabs->count(); ++i) {
                    shown << tabs->tabText(i);
                }
            }
        }
    }

    const QString help = app::TForm_help::HelpText(TestAddresses());
    QStringList quoted;
    QStringList missing;
    // Captures the text between curly quotes; [^”]+ stops at the first closing quote, and an empty
    // pair never matches.
    const QRegularExpression quote(QStringLiteral("“([^”]+)”"));
    for (auto it = quote.globalMatch(help); it.hasNext();) {
        const QString caption = it.next().captured(1);
        quoted << caption;
        if (!shown.contains(caption)) {
            missing << caption;
        }
    }
    // Every missing caption is listed in one failure message.
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    // The link's own windows are explained too.
    for (const QString& caption :
         {QStringLiteral("记录链路"), QStringLiteral("链路回放"), QStringLiteral("链路状态")}) {
        QVERIFY2(quoted.contains(caption), qPrintable(caption));
    }
}

// The advanced receive window offers exactly the item types the help lists, and no scaling.
void tst_HelpWindow::typesAreTheReceiveWindows()
{
    const QString help = app::TForm_help::HelpText(TestAddresses());
    // The first match only; the captured list inside the parentheses is split on the ideographic
    // enumeration comma.
    const QRegularExpressionMatch types = QRegularExpression(QStringLiteral("类型\\(([^)]*)\\)")).match(help);
    QVERIFY(types.hasMatch());
    QStringList offered;
    for (const char* name : link::kItemTypeNames) {
        offered << QString::fromLatin1(name);
    }
    // The comparison is ordered, so the help must list the types in kItemTypeNames order.
    QCOMPARE(types.captured(1).split(QStringLiteral("、")), offered);
    // The text between the item-2 and item-3 headings. It may mention scaling only in the phrase
    // that denies it.
    const QString paragraph =
        help.section(QStringLiteral("2、高级收码"), 1).section(QStringLiteral("3、波形显示"), 0, 0);
    QVERIFY(!paragraph.isEmpty());
    QVERIFY(!paragraph.contains(QStringLiteral("缩放")) || paragraph.contains(QStringLiteral("不做缩放")));
}

QTEST_MAIN(tst_HelpWindow)
#include "tst_help_window.moc"
