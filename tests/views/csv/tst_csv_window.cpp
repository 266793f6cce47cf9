/*
 * Drives the CSV logging window end to end: a StandardDecoder fed with fixed frames triggers rows,
 * the window writes them through a CsvOutput into a temporary folder, and each test reads the file
 * back and compares its bytes. init builds a fresh folder, zeroed telemetry and a new window
 * before every test. Hooks on the window (message box, clock, save dialog, output opener, settings
 * folder) let tests steer it without real dialogs or real disk faults. The same binary also runs
 * as a child process that logs numbered rows and then waits to be killed.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../file_faults.h"
#include "../../find_control.h"
#include "../../thread_gate.h"
#include "link/csv_trigger.h"
#include "link/standard_decoder.h"
#include "platform/code_page.h"
#include "views/csv/csv_file.h"
#include "views/csv/csv_rows.h"
#include "views/csv/csv_window.h"
#include "views/file_name_date.h"

using namespace telsoren;
using views::TForm_csv;

namespace {

// The site and forum pair handed to every window; FixedLines builds the expected banner from the
// same pair, so expected files match whatever the pair holds.
const views::CsvBanner kBanner{QStringLiteral("https://site.example"), QStringLiteral("https://forum.example")};

// Keeps each log line the window emits so tests can count them, e.g. writeErrorStopsLoggingOnce
// expects exactly one.
class LogRecorder : public link::LogSink {
public:
    void AppendLogLine(std::string_view line) override { lines << QString::fromUtf8(line.data(), line.size()); }
    QStringList lines;
};

// A file that fails once `failAfter` bytes were written, like a disk that fills up.
class FailingOutput : public views::CsvOutput {
public:
    explicit FailingOutput(size_t failAfter) : m_left(failAfter) {}
    // Accepts whole writes while they fit the remaining budget and rejects any write larger than
    // what is left, without counting it: with 300 and 120-byte writes, two pass with 60 left and
    // the third fails.
    bool Write(std::string_view bytes) override
    {
        if (bytes.size() > m_left) {
            return false;
        }
        m_left -= bytes.size();
        return true;
    }
    // Sync and Close always succeed, so the only failure this output can give comes from Write.
    bool Sync() override { return true; }
    bool Close() override { return true; }
    // A fixed text that the window is expected to copy into its single log line after the failed
    // write.
    std::string ErrorText() const override { return "No space left on device"; }

private:
    size_t m_left;
};

// A real file whose syncs wait at a gate, like a disk slow to confirm.
class SlowSyncOutput : public views::CsvOutput {
public:
    SlowSyncOutput(std::unique_ptr<views::CsvOutput> file, std::shared_ptr<telsoren::testing::ThreadGate> gate)
        : m_file(std::move(file)), m_gate(std::move(gate))
    {
    }
    bool Write(std::string_view bytes) override { return m_file->Write(bytes); }
    bool Sync() override
    {
        // Blocks at the gate before the real sync, so a test can keep a finishing run's file open
        // while it starts another run.
        m_gate->Hold();
        return m_file->Sync();
    }
    bool Close() override { return m_file->Close(); }
    std::string ErrorText() const override { return m_file->ErrorText(); }

private:
    std::unique_ptr<views::CsvOutput> m_file;
    std::shared_ptr<telsoren::testing::ThreadGate> m_gate;
};

// Sensors: ACC 100, -200, 4096; GYR 1, 2, 3; MAG -4, 5, 6. Status: roll -2.3, pitch 0, yaw 180.
const std::vector<uint8_t> kSensors = {0x00, 0x64, 0xFF, 0x38, 0x10, 0x00, 0x00, 0x01, 0x00,
                                       0x02, 0x00, 0x03, 0xFF, 0xFC, 0x00, 0x05, 0x00, 0x06};
const std::vector<uint8_t> kStatus = {0xFF, 0x1A, 0x00, 0x00, 0x46, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA1};

// Builds the bytes every log file starts with: a line holding a lone comma, the banner encoded in
// code page 936, and the given header, each ended by CRLF. toLatin1 is enough because the headers
// used hold only ASCII column names.
QByteArray FixedLines(const QString& header)
{
    QByteArray bytes = ",\r\n";
    bytes += QByteArray::fromStdString(
        platform::EncodeCp936(views::CsvBannerLine(kBanner.site.toStdString(), kBanner.forum.toStdString())));
    bytes += "\r\n";
    bytes += header.toLatin1() + "\r\n";
    return bytes;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // Returns a visible marker instead of empty bytes when the file cannot be opened, so a missing
    // file can never match an expectation of empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Splits CSV text the way a spreadsheet reads it: quoted cells may hold commas and doubled quotes.
QList<QStringList> ParseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one literal quote and the index skips its
            // partner; a single quote closes the quoted part.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << cell;
            cell.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    // Keeps a last row that has no CRLF. A log's closing empty line is an empty cell followed by
    // CRLF, so it yields the row {""} rather than being dropped.
    if (!cell.isEmpty() || !row.isEmpty()) {
        row << cell;
        rows << row;
    }
    return rows;
}

// The other half of killedRunKeepsOlderRows: logs numbered rows, says how many, and waits to be killed.
int LogUntilKilled(int argc, char** argv)
{
    // argv[2] is the file path and argv[3] the row count. With the MAG-Y trigger no row timer runs
    // (as fileOfARun checks), so only the WriteDataToCSV calls below add rows, numbered 1 to rows
    // in USER_DATA1.
    QApplication app(argc, argv);
    link::TelemetryState telemetry;
    LogRecorder log;
    TForm_csv window(telemetry, log, kBanner);
    window.findChild<QLineEdit*>(QStringLiteral("edt_saveaddr"))->setText(QString::fromLocal8Bit(argv[2]));
    window.findChild<QComboBox*>(QStringLiteral("cbb_writeevt"))->setEditText(QStringLiteral("MAG-Y"));
    window.findChild<QCheckBox*>(QStringLiteral("sCheckBox1"))->setChecked(true);
    window.StartLogging();
    const int rows = std::atoi(argv[3]);
    for (int k = 1; k <= rows; ++k) {
        telemetry.USER_DATA[0] = static_cast<float>(k);
        window.WriteDataToCSV();
    }
    // Printing the count tells the parent that every row was handed over; the flush is needed
    // because stdout into a pipe is buffered.
    std::printf("%d\n", rows);
    std::fflush(stdout);
    // The event loop keeps the process alive with the run still open until the parent kills it, so
    // the run is never stopped and the file never gets its closing line.
    return QApplication::exec();
}

}  // namespace

class tst_TFormCsv : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fileOfARun_data();
    void fileOfARun();
    void timerRowsAtTheRate();
    void rateInterval_data();
    void rateInterval();
    void readsBackAsSpreadsheet();
    void csvNameRule_data();
    void csvNameRule();
    void proposedNameFollowsLocaleAndClock();
    void saveDialogAppliesNameRule();
    void fileNameDateHasDigitsOnly_data();
    void fileNameDateHasDigitsOnly();
    void proposedFolderExists_data();
    void proposedFolderExists();
    void chosenFolderIsKept();
    void existingFileReplaced();
    void rateFieldOnlyForTimer();
    void failedStartStaysIdle();
    void writeErrorStopsLoggingOnce();
    void fullDiskSaysWhy();
    void closingWindowCompletesFile();
    void newRunDoesNotWaitForTheLastFile_data();
    void newRunDoesNotWaitForTheLastFile();
    void endingProgramCompletesFile();
    void killedRunKeepsOlderRows();

private:
    void Make();
    QString Path() const { return m_dir->filePath(QStringLiteral("log.csv")); }
    template <typename T>
    T* Control(const char* name)
    {
        return telsoren::testing::FindControl<T>(*m_window, QLatin1String(name));
    }
    void Check(const QStringList& boxes);
    void ClickBegin() { QTest::mouseClick(Control<QPushButton>("btn_begin"), Qt::LeftButton); }
    void Decode(uint8_t code);
    bool Idle();

    std::unique_ptr<QTemporaryDir> m_dir;
    link::LinkState m_state;
    LogRecorder m_log;
    QStringList m_messages;
    std::unique_ptr<TForm_csv> m_window;
    std::unique_ptr<link::StandardDecoder> m_decoder;
};

// Each test starts from an empty folder, zeroed telemetry and no recorded lines or messages, then
// gets a new window.
void tst_TFormCsv::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_state.telemetry = {};
    m_log.lines.clear();
    m_messages.clear();
    Make();
}

void tst_TFormCsv::cleanup()
{
    // The decoder goes first because it holds the window as its CSV sink.
    m_decoder.reset();
    m_window.reset();
}

void tst_TFormCsv::Make()
{
    m_window = std::make_unique<TForm_csv>(m_state.telemetry, m_log, kBanner);
    // Messages are collected instead of shown in a dialog, so tests can count them and no dialog
    // blocks the run.
    m_window->SetMessageBox([this](const QString& text) { m_messages << text; });
    m_window->show();
    // The default target of every test is log.csv inside the temporary folder.
    Control<QLineEdit>("edt_saveaddr")->setText(Path());
    link::StandardDecoderSinks sinks;
    sinks.csv = m_window.get();
    m_decoder = std::make_unique<link::StandardDecoder>(m_state, sinks);
}

void tst_TFormCsv::Check(const QStringList& boxes)
{
    for (const QString& name : boxes) {
        Control<QCheckBox>(name.toLatin1().constData())->setChecked(true);
    }
}

// What a receive pass does with one frame: the trigger position travels with the options.
void tst_TFormCsv::Decode(uint8_t code)
{
    link::ReceiveOptions options;
    // The trigger is read from the window on every frame, so a change in the combo box applies
    // from the next frame. Code 0x01 gets the status payload and any other code the sensors
    // payload.
    options.csvTrigger = m_window->TriggerPosition();
    m_decoder->DecodeStandardFrame(code, code == 0x01 ? kStatus : kSensors, options);
}

bool tst_TFormCsv::Idle()
{
    // True only when the button shows its idle caption, the column group and trigger box are
    // editable again, the shared write flag is cleared, and neither a run nor the row timer is
    // active; tests use it as the single check that a run has fully ended.
    return Control<QPushButton>("btn_begin")->text() == QStringLiteral("开始写入") &&
           Control<QGroupBox>("grp_dataset")->isEnabled() && Control<QComboBox>("cbb_writeevt")->isEnabled() &&
           !m_state.telemetry.CSV_WRITE_ENABLE && !m_window->IsLogging() && !m_window->RowTimerRunning();
}

void tst_TFormCsv::fileOfARun_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<int>("rows");
    // The mix holds four frames of each code, which is why a trigger tied to either frame kind
    // gives 4 rows.
    const QByteArray mixed = QByteArray::fromHex("0201020202010101");
    QTest::addRow("MAG-Y: every sensors message") << "MAG-Y" << mixed << 4;
    QTest::addRow("ACC-X acts as MAG-Y") << "ACC-X" << mixed << 4;
    QTest::addRow("Angle-PIT: every status message") << "Angle-PIT" << mixed << 4;
    QTest::addRow("user slot: no standard message") << "User_Data3" << mixed << 0;
    QTest::addRow("typed text matching no entry") << "ACC-Q" << mixed << 0;
    QTest::addRow("start and stop with no row") << "MAG-Y" << QByteArray() << 0;
}

void tst_TFormCsv::fileOfARun()
{
    QFETCH(QString, trigger);
    QFETCH(QByteArray, frames);
    QFETCH(int, rows);
    Check({"sCheckBox_accx", "sCheckBox_accy", "sCheckBox_magx", "sCheckBox_angleyaw", "sCheckBox_anglerol"});
    Control<QComboBox>("cbb_writeevt")->setEditText(trigger);
    // Values settle before the run, so every row reads the same.
    Decode(0x01);
    Decode(0x02);

    ClickBegin();
    QVERIFY(!Idle());
    QCOMPARE(Control<QPushButton>("btn_begin")->text(), QStringLiteral("停止写入"));
    QVERIFY(!Control<QGroupBox>("grp_dataset")->isEnabled());
    QVERIFY(!Control<QComboBox>("cbb_writeevt")->isEnabled());
    QVERIFY(m_state.telemetry.CSV_WRITE_ENABLE);
    QVERIFY(!m_window->RowTimerRunning());
    // Each byte is taken as a frame code and goes through Decode, so 0x01 feeds status and any
    // other code feeds sensors.
    for (char code : frames) {
        Decode(static_cast<uint8_t>(code));
    }
    ClickBegin();
    QVERIFY(Idle());
    // Stopping returns before the file is complete (newRunDoesNotWaitForTheLastFile shows a run
    // still finishing after a stop), so the test waits before reading it.
    m_window->WaitForFile();

    QByteArray expected = FixedLines(QStringLiteral("ACC_X,ACC_Y,MAG_X,Angle_ROL,Angle_YAW,"));
    for (int k = 0; k < rows; ++k) {
        // Columns come out in table order, not the order they were checked, and the roll -2.3f
        // prints with the digits of its double value.
        expected += "100,-200,-4,-2.29999995231628,180,\r\n";
    }
    // A stopped run ends its file with one empty line.
    expected += "\r\n";
    QCOMPARE(ReadAll(Path()), expected);
}

void tst_TFormCsv::timerRowsAtTheRate()
{
    Check({"sCheckBox_accx", "sCheckBox_angleyaw"});
    m_state.telemetry.ACC_X = -12;
    m_state.telemetry.ANGLE_Z = 0.5f;
    ClickBegin();
    QVERIFY(m_window->RowTimerRunning());
    // The untouched rate field gives a 1 ms interval, the same as a rate of 500 in rateInterval.
    QCOMPARE(m_window->RowIntervalMs(), 1);
    // Rows reach the disk while the run goes on.
    QTRY_VERIFY_WITH_TIMEOUT(ReadAll(Path()).count("-12,0.5,\r\n") >= 5, 5000);
    ClickBegin();
    QVERIFY(Idle());
    m_window->WaitForFile();

    const QByteArray file = ReadAll(Path());
    const QByteArray fixed = FixedLines(QStringLiteral("ACC_X,Angle_YAW,"));
    QVERIFY(file.startsWith(fixed));
    // The row count depends on timing, so it is taken from the file, and the whole file is then
    // compared against exactly that many rows with nothing else between them.
    const int rows = static_cast<int>(file.count("-12,0.5,\r\n"));
    QCOMPARE(file, fixed + QByteArray("-12,0.5,\r\n").repeated(rows) + "\r\n");
}

void tst_TFormCsv::rateInterval_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("interval");
    // Every interval fits 1000 / rate - 1 in integer division: 500 gives 1, 100 gives 9, 3 gives
    // 332, 1 gives 999, and a rate of 0 or an empty field is treated as 1.
    QTest::addRow("500") << "500" << 1;
    QTest::addRow("100") << "100" << 9;
    QTest::addRow("3") << "3" << 332;
    QTest::addRow("1") << "1" << 999;
    QTest::addRow("0 counts as 1") << "0" << 999;
    QTest::addRow("empty counts as 1") << "" << 999;
}

void tst_TFormCsv::rateInterval()
{
    QFETCH(QString, rate);
    QFETCH(int, interval);
    Control<QLineEdit>("num_writespeed")->setText(rate);
    ClickBegin();
    QVERIFY(m_window->RowTimerRunning());
    QCOMPARE(m_window->RowIntervalMs(), interval);
    ClickBegin();
    QVERIFY(!m_window->RowTimerRunning());
}

void tst_TFormCsv::readsBackAsSpreadsheet()
{
    Check({"sCheckBox1", "sCheckBox_accz", "sCheckBox_anglerol"});
    Control<QComboBox>("cbb_writeevt")->setEditText(QStringLiteral("User_Data1"));
    // A user-slot trigger maps to the position CsvTriggerForUserSlot gives for slot 0. No standard
    // frame fires it, so rows come only from the direct calls below.
    QCOMPARE(m_window->TriggerPosition(), link::CsvTriggerForUserSlot(0));
    ClickBegin();
    // Small and inexact floats such as -0.1 and 3e-6 check that the printed text reads back as the
    // same float value.
    const float values[] = {1.5f, -0.1f, 3e-6f};
    for (float v : values) {
        m_state.telemetry.USER_DATA[0] = v;
        // 1.5 gives 1500, -0.1 gives -100, and 3e-6 truncates to 0.
        m_state.telemetry.ACC_Z = static_cast<int32_t>(v * 1000);
        m_state.telemetry.ANGLE_X = -v;
        m_window->WriteDataToCSV();
    }
    ClickBegin();
    m_window->WaitForFile();

    const QByteArray bytes = ReadAll(Path());
    QVERIFY(bytes.endsWith("\r\n\r\n"));
    // The bytes are decoded from code page 936 before parsing, because the banner line is written
    // in that encoding.
    const QList<QStringList> rows = ParseCsv(QString::fromStdString(platform::DecodeCp936(bytes.toStdString())));
    // Seven rows: the comma line, the banner, the header, three data rows and the closing empty
    // line.
    QCOMPARE(rows.size(), 7);
    // The opening line, a single comma, parses as two empty cells.
    QCOMPARE(rows[0], (QStringList{"", ""}));
    QCOMPARE(rows[1].size(), 3);
    QVERIFY(rows[1][1].contains(QStringLiteral("欢迎使用Telsoren地面站")));
    QVERIFY(rows[1][1].contains(kBanner.site) && rows[1][1].contains(kBanner.forum));
    // Each line ends with a comma, which adds a trailing empty cell; the data rows below likewise
    // have 4 cells.
    QCOMPARE(rows[2], (QStringList{"USER_DATA1", "ACC_Z", "Angle_ROL", ""}));
    for (int k = 0; k < 3; ++k) {
        const QStringList& row = rows[3 + k];
        QCOMPARE(row.size(), 4);
        bool ok = false;
        QCOMPARE(row[0].toFloat(&ok), values[k]);
        QVERIFY(ok);
        QCOMPARE(row[1].toInt(&ok), static_cast<int>(values[k] * 1000));
        QVERIFY(ok);
        QCOMPARE(row[2].toFloat(&ok), -values[k]);
        QVERIFY(ok);
    }
    QCOMPARE(rows[6], QStringList{""});
}

void tst_TFormCsv::csvNameRule_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("used");
    // Only the last suffix of the file name is replaced, whatever its case; dots in folder names
    // are left alone, as the last two rows show.
    QTest::addRow("no extension") << "/tmp/log"
                                  << "/tmp/log.csv";
    QTest::addRow("upper case") << "/tmp/log.CSV"
                                << "/tmp/log.csv";
    QTest::addRow("already .csv") << "/tmp/log.csv"
                                  << "/tmp/log.csv";
    QTest::addRow("other extension") << "/tmp/log.txt"
                                     << "/tmp/log.csv";
    QTest::addRow("last dot only") << "/tmp/a.b.c"
                                   << "/tmp/a.b.csv";
    QTest::addRow("dot in a folder name") << "/tmp/x.d/log"
                                          << "/tmp/x.d/log.csv";
}

void tst_TFormCsv::csvNameRule()
{
    QFETCH(QString, chosen);
    QFETCH(QString, used);
    QCOMPARE(TForm_csv::CsvFileName(chosen), used);
}

void tst_TFormCsv::proposedNameFollowsLocaleAndClock()
{
    const QDateTime first(QDate(2015, 3, 12), QTime(9, 5, 33));
    QCOMPARE(TForm_csv::ProposedCsvName(first, QLocale(QLocale::Chinese, QLocale::China)),
             QStringLiteral("DATA(2015.3.12-09.05.33).csv"));

    QDateTime now = first;
    // The injected clock makes the proposed name predictable; showing the window again asks for a
    // new proposal.
    m_window->SetClock([&now] { return now; });
    m_window->hide();
    m_window->show();
    const QString proposed = Control<QLineEdit>("edt_saveaddr")->text();
    QCOMPARE(proposed, m_window->ProposedFolder() + QLatin1Char('/') + TForm_csv::ProposedCsvName(first, QLocale()));
    // Reopened after a run: a new name with the time of the showing.
    Control<QLineEdit>("edt_saveaddr")->setText(Path());
    // A start followed by a stop counts as a run, after which reopening proposes a fresh name
    // instead of keeping the path that was used.
    ClickBegin();
    ClickBegin();
    // Seventy seconds later, so the second proposal must differ from the first.
    now = first.addSecs(70);
    m_window->close();
    m_window->show();
    QCOMPARE(Control<QLineEdit>("edt_saveaddr")->text(),
             m_window->ProposedFolder() + QLatin1Char('/') + TForm_csv::ProposedCsvName(now, QLocale()));
    QVERIFY(Control<QLineEdit>("edt_saveaddr")->text() != proposed);
}

void tst_TFormCsv::saveDialogAppliesNameRule()
{
    QStringList proposals;
    QString answer = m_dir->filePath(QStringLiteral("flight.CSV"));
    m_window->SetClock([] { return QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)); });
    // The dialog hook receives the proposal and returns the chosen path; an empty answer stands
    // for a cancelled dialog.
    m_window->SetSaveDialog([&](const QString& proposed) {
        proposals << proposed;
        return answer;
    });
    QTest::mouseClick(Control<QPushButton>("btn_saveaddr"), Qt::LeftButton);
    QCOMPARE(proposals,
             QStringList{TForm_csv::DefaultFolder() + QLatin1Char('/') +
                         TForm_csv::ProposedCsvName(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)), QLocale())});
    // The chosen .CSV suffix goes through the .csv name rule before it reaches the field.
    QCOMPARE(Control<QLineEdit>("edt_saveaddr")->text(), m_dir->filePath(QStringLiteral("flight.csv")));
    answer.clear();  // cancelled
    QTest::mouseClick(Control<QPushButton>("btn_saveaddr"), Qt::LeftButton);
    // A cancelled dialog leaves the field as it was.
    QCOMPARE(Control<QLineEdit>("edt_saveaddr")->text(), m_dir->filePath(QStringLiteral("flight.csv")));
}

void tst_TFormCsv::fileNameDateHasDigitsOnly_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("date");
    QTest::addRow("C: no month name") << QLocale::c() << "2015.3.8";
    QTest::addRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China) << "2015.3.8";
    // The locale's order and padding are kept but the separators become dots, so US English puts
    // the month first and German pads day and month to two digits.
    QTest::addRow("US English") << QLocale(QLocale::English, QLocale::UnitedStates) << "3.8.15";
    QTest::addRow("German") << QLocale(QLocale::German, QLocale::Germany) << "08.03.15";
}

void tst_TFormCsv::fileNameDateHasDigitsOnly()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, date);
    QCOMPARE(views::FileNameDate(QDate(2015, 3, 8), locale), date);
    // section('-', 0, 0) keeps the part before the first dash, which is DATA( followed by the
    // date, because the time comes after the dash.
    QCOMPARE(TForm_csv::ProposedCsvName(QDateTime(QDate(2015, 3, 8), QTime(9, 5, 33)), locale).section('-', 0, 0),
             QStringLiteral("DATA(") + date);
}

void tst_TFormCsv::proposedFolderExists_data()
{
    QTest::addColumn<QStringList>("made");  // folders that exist in the home folder
    QTest::addColumn<QString>("proposed");  // relative to home
    QTest::addRow("the desktop") << QStringList{"Desktop", "Documents"} << "Desktop";
    QTest::addRow("no desktop: documents") << QStringList{"Documents"} << "Documents";
    QTest::addRow("neither: home") << QStringList{} << "";
}

// A proposed log lands where the user can find it, and never in a folder that is not there.
void tst_TFormCsv::proposedFolderExists()
{
    QFETCH(QStringList, made);
    QFETCH(QString, proposed);
    QTemporaryDir home;
    // HOME and XDG_CONFIG_HOME are swapped for a temporary home, so QDir::homePath and the
    // standard folders point there. The scope guard puts them back and unsets XDG_CONFIG_HOME
    // again if it was unset before.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (oldConfig.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", oldConfig);
        }
    });
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    for (const QString& folder : made) {
        QVERIFY(QDir(home.path()).mkdir(folder));
    }
    // An empty entry means the home folder itself.
    const QString expected = proposed.isEmpty() ? QDir::homePath() : QDir(QDir::homePath()).filePath(proposed);
    QCOMPARE(TForm_csv::DefaultFolder(), expected);
    m_window->hide();
    m_window->show();
    // Showing the window again fills the field with a name inside that same folder.
    QCOMPARE(QFileInfo(Control<QLineEdit>("edt_saveaddr")->text()).absolutePath(), expected);
}

// The folder chosen in the save dialog is proposed again, also by the next run, while it exists.
void tst_TFormCsv::chosenFolderIsKept()
{
    const QString settings = m_dir->filePath(QStringLiteral("settings"));
    const QString chosen = m_dir->filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(settings));
    QVERIFY(QDir().mkpath(chosen));
    // The chosen folder is remembered in the settings folder, so a new window given the same
    // settings folder picks it up.
    m_window->SetSettingsFolder(settings);
    QCOMPARE(m_window->ProposedFolder(), TForm_csv::DefaultFolder());
    m_window->SetSaveDialog([&](const QString&) { return chosen + QStringLiteral("/flight.csv"); });
    QTest::mouseClick(Control<QPushButton>("btn_saveaddr"), Qt::LeftButton);
    QCOMPARE(m_window->ProposedFolder(), chosen);

    // Make replaces the window, which shows that the choice outlives the window that made it.
    Make();
    m_window->SetSettingsFolder(settings);
    QCOMPARE(m_window->ProposedFolder(), chosen);
    QStringList proposals;
    m_window->SetSaveDialog([&](const QString& proposed) {
        proposals << proposed;
        return QString();
    });
    QTest::mouseClick(Control<QPushButton>("btn_saveaddr"), Qt::LeftButton);
    QCOMPARE(QFileInfo(proposals.value(0)).absolutePath(), chosen);
    m_window->hide();
    m_window->show();
    QCOMPARE(QFileInfo(Control<QLineEdit>("edt_saveaddr")->text()).absolutePath(), chosen);

    // Gone since: back to the default, which exists.
    QVERIFY(QDir(chosen).removeRecursively());
    // The folder's existence is checked on each call, falling back to the default once the chosen
    // folder is gone.
    QCOMPARE(m_window->ProposedFolder(), TForm_csv::DefaultFolder());
    QVERIFY(QFileInfo(m_window->ProposedFolder()).isDir());
}

void tst_TFormCsv::existingFileReplaced()
{
    {
        QFile old(Path());
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Ten thousand filler bytes: the new run must replace the whole old file, so the result is
        // exactly the short new content.
        old.write(QByteArray(10000, 'x'));
    }
    Check({"sCheckBox2"});
    Control<QComboBox>("cbb_writeevt")->setEditText(QStringLiteral("User_Data2"));
    ClickBegin();
    // USER_DATA2 is still zero after init, so the single row is "0,"; no standard frame fires a
    // user-slot trigger.
    m_window->WriteDataToCSV();
    ClickBegin();
    m_window->WaitForFile();
    QCOMPARE(ReadAll(Path()), FixedLines(QStringLiteral("USER_DATA2,")) + "0,\r\n\r\n");
}

void tst_TFormCsv::rateFieldOnlyForTimer()
{
    auto* trigger = Control<QComboBox>("cbb_writeevt");
    auto* rate = Control<QLineEdit>("num_writespeed");
    // There is one combo entry per trigger position, and the default is Timer, which is the only
    // trigger with an enabled rate field.
    QCOMPARE(trigger->count(), link::kCsvTriggerCount);
    QCOMPARE(trigger->currentText(), QStringLiteral("Timer"));
    QVERIFY(rate->isEnabled());
    trigger->setCurrentIndex(31);
    QCOMPARE(trigger->currentText(), QStringLiteral("Angle-PIT"));
    QCOMPARE(m_window->TriggerPosition(), 31);
    QVERIFY(!rate->isEnabled());
    // Typed text counts as well: the exact text Timer enables the rate again, while Time matches
    // no entry and gives kCsvTriggerNone.
    trigger->setEditText(QStringLiteral("Timer"));
    QVERIFY(rate->isEnabled());
    trigger->setEditText(QStringLiteral("Time"));
    QCOMPARE(m_window->TriggerPosition(), link::kCsvTriggerNone);
    QVERIFY(!rate->isEnabled());
}

void tst_TFormCsv::failedStartStaysIdle()
{
    // The folder does not exist, so opening fails: exactly one message is shown and the window
    // returns to idle.
    Control<QLineEdit>("edt_saveaddr")->setText(m_dir->filePath(QStringLiteral("no/such/folder/log.csv")));
    ClickBegin();
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(!m_messages[0].isEmpty());
    QVERIFY(Idle());
    m_window->WriteDataToCSV();  // a late decoder call finds no run
    QVERIFY(Idle());
}

void tst_TFormCsv::writeErrorStopsLoggingOnce()
{
    // Every run gets an output that fails after 300 bytes, so some write of this run fails once
    // that budget is spent.
    m_window->SetOutputOpener([](const QString&, QString*) { return std::make_unique<FailingOutput>(300); });
    Check({"sCheckBox1", "sCheckBox2"});
    Control<QComboBox>("cbb_writeevt")->setEditText(QStringLiteral("ACC-Z"));
    ClickBegin();
    for (int k = 0; k < 100; ++k) {
        Decode(0x02);
    }
    // Polled, because the stop after the failure may come only after the Decode calls have
    // returned.
    QTRY_VERIFY(Idle());
    // The single log line carries the output's ErrorText, and no message box is shown.
    QCOMPARE(m_log.lines.size(), 1);
    QVERIFY(m_log.lines[0].contains(QStringLiteral("No space left on device")));
    // Nothing more is said, also not when the frames go on.
    for (int k = 0; k < 100; ++k) {
        Decode(0x02);
    }
    m_window->WaitForFile();
    // Pending events are processed so that any late second report would be counted by the check
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(m_log.lines.size(), 1);
    QVERIFY(m_messages.isEmpty());
}

// The real file on a disk that fills up within the first write: a short write sets no error of Qt's,
// and the log must still give the cause, not "Unknown error".
void tst_TFormCsv::fullDiskSaysWhy()
{
    Check({"sCheckBox1"});
    Control<QComboBox>("cbb_writeevt")->setEditText(QStringLiteral("ACC-Z"));
    {
        // FullDisk is set up with 10 for this block only; the check after the block expects the
        // log line to hold the system text for EFBIG.
        telsoren::testing::FullDisk full(10);
        QVERIFY(full.Ok());
        ClickBegin();
        for (int k = 0; k < 100; ++k) {
            Decode(0x02);
        }
        QTRY_VERIFY(Idle());
    }
    QCOMPARE(m_log.lines.size(), 1);
    QVERIFY2(m_log.lines[0].contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(m_log.lines[0]));
}

void tst_TFormCsv::closingWindowCompletesFile()
{
    Check({"sCheckBox_gyrz"});
    Control<QComboBox>("cbb_writeevt")->setEditText(QStringLiteral("GYR-Z"));
    ClickBegin();
    Decode(0x02);
    // Closing mid-run ends the run like a stop: the window goes idle and the file gets its one row
    // and the closing empty line.
    m_window->close();
    QVERIFY(!m_window->isVisible());
    QVERIFY(Idle());
    m_window->WaitForFile();
    QCOMPARE(ReadAll(Path()), FixedLines(QStringLiteral("GYR_Z,")) + "3,\r\n\r\n");
}

void tst_TFormCsv::newRunDoesNotWaitForTheLastFile_data()
{
    QTest::addColumn<bool>("samePath");
    QTest::addRow("another file") << false;
    QTest::addRow("the same file, replaced") << true;
}

void tst_TFormCsv::newRunDoesNotWaitForTheLastFile()
{
    QFETCH(bool, samePath);
    auto disk = std::make_shared<telsoren::testing::ThreadGate>();
    auto opened = std::make_shared<int>(0);
    // Only the first file opened gets the slow sync, so the first run's final sync blocks while
    // the second run's file behaves normally; the counter is shared because the opener lambda
    // holds copies.
    m_window->SetOutputOpener([disk, opened](const QString& path, QString* error) {
        std::unique_ptr<views::CsvOutput> file = views::CreateCsvFile(path, error);
        if (file != nullptr && (*opened)++ == 0) {
            file = std::make_unique<SlowSyncOutput>(std::move(file), disk);
        }
        return file;
    });
    Check({"sCheckBox_gyrz"});
    Control<QComboBox>("cbb_writeevt")->setEditText(QStringLiteral("GYR-Z"));
    ClickBegin();
    Decode(0x02);
    ClickBegin();
    // The first run is stopped, but its file is still stuck in its last sync.
    QTRY_VERIFY(disk->Holding());  // the first run's last sync

    // With the same path, the second run replaces the file the first run is still finishing, so
    // only the second file's content is checked then.
    const QString next = samePath ? Path() : m_dir->filePath(QStringLiteral("next.csv"));
    Control<QLineEdit>("edt_saveaddr")->setText(next);
    // Starting must not wait for that file: the new run logs while one earlier run is still
    // finishing.
    ClickBegin();
    QVERIFY(m_window->IsLogging());
    QVERIFY(disk->Holding());
    QCOMPARE(m_window->FinishingRuns(), 1);
    Decode(0x02);
    Decode(0x02);
    ClickBegin();
    QVERIFY(Idle());

    // Releasing the gate lets the first run finish, after which no run is left finishing and
    // neither run has logged an error.
    disk->Release();
    m_window->WaitForFile();
    QVERIFY(!disk->TimedOut());
    QCOMPARE(m_window->FinishingRuns(), 0);
    const QByteArray fixed = FixedLines(QStringLiteral("GYR_Z,"));
    QCOMPARE(ReadAll(next), fixed + "3,\r\n3,\r\n\r\n");
    if (!samePath) {
        QCOMPARE(ReadAll(Path()), fixed + "3,\r\n\r\n");
    }
    QVERIFY(m_log.lines.isEmpty());
}

void tst_TFormCsv::endingProgramCompletesFile()
{
    Check({"sCheckBox_magz"});
    ClickBegin();
    // The default Timer trigger writes rows with MAG_Z at 0; the test waits until at least one row
    // has reached the disk.
    QTRY_VERIFY(ReadAll(Path()).contains("0,\r\n"));
    // Destroying the window mid-run must complete the file and clear the shared write flag.
    m_decoder.reset();
    m_window.reset();                              // what the program's end does to its windows
    QVERIFY(!m_state.telemetry.CSV_WRITE_ENABLE);  // no decoder calls the window any more
    const QByteArray file = ReadAll(Path());
    const QByteArray fixed = FixedLines(QStringLiteral("MAG_Z,"));
    const int rows = static_cast<int>(file.count("0,\r\n"));
    QVERIFY(rows >= 1);
    // The file then holds the fixed lines, whole rows only, and the closing empty line.
    QCOMPARE(file, fixed + QByteArray("0,\r\n").repeated(rows) + "\r\n");
}

void tst_TFormCsv::killedRunKeepsOlderRows()
{
    constexpr int kRows = 200;
    QProcess child;
    // Runs this same binary in its child mode, which main selects by the flag.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--log-until-killed"), Path(), QString::number(kRows)});
    QVERIFY(child.waitForStarted());
    QByteArray said;
    // Gathers the child's output until it prints the row count, meaning every row has been handed
    // over.
    QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).trimmed() == QByteArray::number(kRows), 10000);
    // Every row handed over reaches the file within about a second, while the child still runs.
    QByteArray expected = FixedLines(QStringLiteral("USER_DATA1,"));
    for (int k = 1; k <= kRows; ++k) {
        expected += QByteArray::number(k) + ",\r\n";
    }
    // Within 1.5 s the file holds every row but no closing empty line, because the run was never
    // stopped.
    QTRY_COMPARE_WITH_TIMEOUT(ReadAll(Path()), expected, 1500);
    QCOMPARE(child.state(), QProcess::Running);
    child.kill();
    QVERIFY(child.waitForFinished());
    // After the kill the file is unchanged, so rows already on disk survive the killed process.
    QCOMPARE(ReadAll(Path()), expected);
}

int main(int argc, char** argv)
{
    // The flag with exactly three arguments selects the child mode used by
    // killedRunKeepsOlderRows. Otherwise the normal test run starts, which builds its own
    // QApplication because QTEST_MAIN is not used.
    if (argc == 4 && std::strcmp(argv[1], "--log-until-killed") == 0) {
        return LogUntilKilled(argc, argv);
    }
    QApplication app(argc, argv);
    tst_TFormCsv test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_csv_window.moc"
