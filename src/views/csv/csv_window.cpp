/*
 * Builds and runs the CSV logging window. The user picks a path, a trigger and columns; start
 * opens the file and queues the first line, the encoded banner and the header on a new CsvWriter
 * before any row. Rows come from WriteDataToCSV, driven by the row timer channel or called through
 * link::CsvRowSink. Stop finishes the writer and parks it in m_finishing, so its thread closes the
 * file while a new run may already start, and the destructor joins them all. Each run gets a
 * number, so a failure an old writer reports late stops only its own run.
 */
#include "views/csv/csv_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

#include "link/csv_trigger.h"
#include "platform/code_page.h"
#include "platform/ini_file.h"
#include "views/csv/csv_file.h"
#include "views/file_name_date.h"
#include "views/tick_rate.h"
#include "widgets/message_title.h"

namespace telsoren::views {

namespace {

constexpr int kColumnsPerLine = 8;
const QString kStartCaption = QStringLiteral("开始写入");
const QString kStopCaption = QStringLiteral("停止写入");
const QString kFolderSection = QStringLiteral("保存位置");
const QString kFolderKey = QStringLiteral("Folder");

QString FromView(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// The seams get their real defaults here; the setters replace them after construction.
TForm_csv::TForm_csv(link::TelemetryState& telemetry, link::LogSink& log, CsvBanner banner, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint),
      m_telemetry(telemetry),
      m_log(log),
      m_banner(std::move(banner))
{
    setObjectName(QStringLiteral("TForm_csv"));
    setWindowTitle(QStringLiteral("Telsoren地面站--Excel写入"));
    BuildLayout();
    m_timers.SetHandler(kRowChannel, [this] { WriteDataToCSV(); });
    m_messageBox = [this](const QString& text) {
        QMessageBox::critical(this, widgets::MessageTitle(windowTitle()), text);
    };
    m_saveDialog = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("*.csv"));
    };
    m_now = [] { return QDateTime::currentDateTime(); };
    m_openOutput = CreateCsvFile;
}

// WaitForFile comes last, so every writer, the current one now among m_finishing, has closed its
// file before the window goes away.
TForm_csv::~TForm_csv()
{
    // Closing the program while logging completes the file.
    if (IsLogging()) {
        StopLogging();
    }
    WaitForFile();
}

void TForm_csv::BuildLayout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 6);
    outer->setSpacing(4);

    auto* pathLine = new QHBoxLayout;
    pathLine->addWidget(new QLabel(QStringLiteral("保存位置"), this));
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("edt_saveaddr"));
    pathLine->addWidget(m_path, 1);
    m_pathButton = new QPushButton(QStringLiteral("..."), this);
    m_pathButton->setObjectName(QStringLiteral("btn_saveaddr"));
    m_pathButton->setFixedWidth(32);
    pathLine->addWidget(m_pathButton);
    outer->addLayout(pathLine);

    auto* triggerLine = new QHBoxLayout;
    triggerLine->addWidget(new QLabel(QStringLiteral("写入触发源"), this));
    m_triggerBox = new QComboBox(this);
    m_triggerBox->setObjectName(QStringLiteral("cbb_writeevt"));
    // Typed text is never added as an item; TriggerTextChanged maps it to a list position, or -1
    // when it matches none.
    m_triggerBox->setEditable(true);
    m_triggerBox->setInsertPolicy(QComboBox::NoInsert);
    for (std::string_view item : link::kCsvTriggerItems) {
        m_triggerBox->addItem(FromView(item));
    }
    m_triggerBox->setCurrentIndex(link::kCsvTriggerTimer);
    triggerLine->addWidget(m_triggerBox, 1);
    triggerLine->addSpacing(12);
    triggerLine->addWidget(new QLabel(QStringLiteral("写入频率"), this));
    m_rate = new QLineEdit(QString::number(kMaxRate), this);
    m_rate->setObjectName(QStringLiteral("num_writespeed"));
    // The validator accepts up to three digits, an empty text included, so the value is clamped
    // when a run starts.
    m_rate->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), m_rate));
    m_rate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_rate->setFixedWidth(60);
    triggerLine->addWidget(m_rate);
    triggerLine->addSpacing(12);
    m_begin = new QPushButton(kStartCaption, this);
    m_begin->setObjectName(QStringLiteral("btn_begin"));
    triggerLine->addWidget(m_begin);
    outer->addLayout(triggerLine);

    m_columnGroup = new QGroupBox(QStringLiteral("数据选择"), this);
    m_columnGroup->setObjectName(QStringLiteral("grp_dataset"));
    auto* grid = new QGridLayout(m_columnGroup);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    for (int k = 0; k < kCsvColumnCount; ++k) {
        const CsvColumn& column = kCsvColumns[static_cast<size_t>(k)];
        auto* box = new QCheckBox(FromView(column.header), m_columnGroup);
        box->setObjectName(FromView(column.boxName));
        box->setFont(small);
        // Eight boxes per grid row: k = 19 lands at row 2, column 3, and the 32 columns fill four
        // rows.
        grid->addWidget(box, k / kColumnsPerLine, k % kColumnsPerLine);
        m_columnBoxes[static_cast<size_t>(k)] = box;
    }
    outer->addWidget(m_columnGroup, 1);

    connect(m_pathButton, &QPushButton::clicked, this, &TForm_csv::ChooseSavePath);
    connect(m_triggerBox, &QComboBox::currentTextChanged, this, &TForm_csv::TriggerTextChanged);
    // The caption decides what a click does, so it must stay in step with ShowIdle, the only place
    // it changes after construction.
    connect(m_begin, &QPushButton::clicked, this, [this] {
        if (m_begin->text() == kStartCaption) {
            StartLogging();
        } else {
            StopLogging();
        }
    });

    const QSize hint = sizeHint();
    // The fixed size is never smaller than the layout's hint, so a larger font does not clip the
    // boxes.
    setFixedSize(std::max(kClientWidth, hint.width()), std::max(kClientHeight, hint.height()));
}

void TForm_csv::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore from minimized; only
    // shows asked for by the program propose a fresh time-stamped path, replacing whatever the
    // edit held.
    if (!event->spontaneous()) {
        m_path->setText(ProposedFolder() + QLatin1Char('/') + ProposedCsvName(m_now(), QLocale()));
    }
}

void TForm_csv::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window, so the run is stopped here to finish its file.
    if (IsLogging()) {
        StopLogging();
    }
    QWidget::closeEvent(event);
}

QString TForm_csv::DefaultFolder()
{
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    return QDir::homePath();
}

QString TForm_csv::ProposedFolder() const
{
    // A folder removed since it was chosen falls back to the default, while m_folder keeps its
    // value.
    return !m_folder.isEmpty() && QFileInfo(m_folder).isDir() ? m_folder : DefaultFolder();
}

void TForm_csv::SetSettingsFolder(const QString& folder)
{
    m_settingsFile = QDir(folder).filePath(QLatin1String(kSettingsFileName));
    const platform::IniFile ini(m_settingsFile);
    // A missing key reads as an empty text, which ProposedFolder treats as no choice made.
    m_folder = ini.ReadString(kFolderSection, kFolderKey, QString());
}

void TForm_csv::KeepFolder(const QString& folder)
{
    m_folder = folder;
    // Without a settings file the choice lasts only as long as this window.
    if (m_settingsFile.isEmpty()) {
        return;
    }
    platform::IniFile ini(m_settingsFile);
    ini.WriteString(kFolderSection, kFolderKey, folder);
    if (!ini.Save()) {
        // A failed save is only logged; the folder still counts for this window.
        m_log.AppendLogLine(
            QStringLiteral("%1保存失败：%2").arg(QLatin1String(kSettingsFileName), ini.ErrorString()).toStdString());
    }
}

QString TForm_csv::ProposedCsvName(const QDateTime& now, const QLocale& locale)
{
    const QString date = FileNameDate(now.date(), locale);
    // The long time form without its time zone, which has no place in a file name.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Removing every 't' drops the time zone: a long format "HH:mm:ss t" becomes "HH:mm:ss " and,
    // trimmed, prints "14:05:09", then "14.05.09".
    timeFormat.remove(QLatin1Char('t'));
    QString time = locale.toString(now.time(), timeFormat.trimmed());
    time.replace(QLatin1Char(':'), QLatin1Char('.'));
    // With the date "2015.3.8" this gives "DATA(2015.3.8-14.05.09).csv".
    return QStringLiteral("DATA(") + date + QLatin1Char('-') + time + QStringLiteral(").csv");
}

QString TForm_csv::CsvFileName(const QString& chosen)
{
    const QString name = QFileInfo(chosen).fileName();
    // Only the file-name part is searched for a dot, so a dot in a folder is ignored:
    // "C:/a.b/log.txt" gives name "log.txt", dot 3, extensionStart 14 - (7 - 3) = 10, and
    // "C:/a.b/log.csv"; "C:/a.b/log" just gets ".csv" appended.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return chosen + QStringLiteral(".csv");
    }
    const qsizetype extensionStart = chosen.size() - (name.size() - dot);
    return chosen.left(extensionStart) + QStringLiteral(".csv");
}

void TForm_csv::ChooseSavePath()
{
    const QString chosen = m_saveDialog(ProposedFolder() + QLatin1Char('/') + ProposedCsvName(m_now(), QLocale()));
    if (!chosen.isEmpty()) {
        m_path->setText(CsvFileName(chosen));
        // The folder comes from the path as the dialog returned it; later typing in the edit does
        // not change the kept folder.
        KeepFolder(QFileInfo(chosen).absolutePath());
    }
}

void TForm_csv::TriggerTextChanged(const QString& text)
{
    m_trigger = link::CsvTriggerPosition(text.toStdString());
    // A position of -1 also disables the rate box, and StartLogging then starts no timer.
    m_rate->setEnabled(m_trigger == link::kCsvTriggerTimer);
}

void TForm_csv::ShowIdle(bool idle)
{
    m_begin->setText(idle ? kStartCaption : kStopCaption);
    // Columns and trigger stay locked during a run because its header was written from the columns
    // checked at start.
    m_columnGroup->setEnabled(idle);
    m_triggerBox->setEnabled(idle);
}

void TForm_csv::StartLogging()
{
    if (IsLogging()) {
        return;
    }
    // An earlier run may still be completing its file, even at this path: opening removes the old name
    // and creates a new file, so the old writer ends in its own file and never touches the new one.
    ForgetEndedRuns();
    QString error;
    std::unique_ptr<CsvOutput> output = m_openOutput(m_path->text(), &error);
    // On failure nothing changes: no run number is used, the window stays idle and only the
    // message is shown.
    if (output == nullptr) {
        m_messageBox(error);
        return;
    }

    // The number captured by the error callback lets WriteFailed tell runs apart: run 2 failing
    // while it closes after run 3 has started does not stop run 3.
    const quint64 run = ++m_run;
    m_writer = std::make_unique<CsvWriter>(std::move(output), [this, run](const std::string& reason) {
        // The writer's thread; this window outlives it (the destructor waits for the writer).
        QMetaObject::invokeMethod(
            this, [this, run, text = QString::fromStdString(reason)] { WriteFailed(run, text); }, Qt::QueuedConnection);
    });
    m_columns.reset();
    // The checked set is read once per run; every row of the run uses it, matching the header
    // written below.
    for (int k = 0; k < kCsvColumnCount; ++k) {
        m_columns.set(static_cast<size_t>(k), m_columnBoxes[static_cast<size_t>(k)]->isChecked());
    }
    ShowIdle(false);
    // The fixed lines are queued before the flag and the timer, so they always come first. Only
    // the banner is converted to code page 936; the header names and the numbers of a row are
    // plain ASCII.
    m_writer->AppendLine(kCsvFirstLine);
    m_writer->AppendLine(
        platform::EncodeCp936(CsvBannerLine(m_banner.site.toStdString(), m_banner.forum.toStdString())));
    m_writer->AppendLine(CsvHeaderLine(m_columns));
    m_telemetry.CSV_WRITE_ENABLE = true;

    if (m_trigger == link::kCsvTriggerTimer) {
        // The rate is read once per start: an empty box or 0 becomes 1, and 999 becomes kMaxRate.
        m_timers.SetInterval(kRowChannel, RateIntervalMs(std::clamp(m_rate->text().toInt(), 1, kMaxRate)));
        m_timers.SetEnabled(kRowChannel, true);
    }
}

void TForm_csv::StopLogging()
{
    // The flag and timer stop before Finish, so no row is triggered for this writer once it drops
    // lines.
    m_telemetry.CSV_WRITE_ENABLE = false;
    m_timers.SetEnabled(kRowChannel, false);
    // Ended writers are discarded first, so m_finishing holds only writers still closing; a stop
    // with no writer only restores the idle look.
    ForgetEndedRuns();
    if (m_writer != nullptr) {
        m_writer->Finish();
        // Moving the writer out makes IsLogging false at once, while its thread writes the rest
        // and closes the file in the background.
        m_finishing.push_back(std::move(m_writer));
    }
    ShowIdle(true);
}

void TForm_csv::WriteDataToCSV()
{
    if (m_writer == nullptr) {
        return;
    }
    m_row.clear();
    AppendCsvRow(m_telemetry, m_columns, m_row);
    m_writer->AppendLine(m_row);
}

void TForm_csv::WriteFailed(quint64 run, const QString& reason)
{
    // Reached through the queued call on the user-interface thread. A failure of an older run, or
    // of a run already stopped, only adds its line to the log.
    if (run == m_run && IsLogging()) {
        StopLogging();
    }
    m_log.AppendLogLine((QStringLiteral("CSV文件写入失败，已停止写入：") + reason).toStdString());
}

void TForm_csv::WaitForFile()
{
    for (const std::unique_ptr<CsvWriter>& writer : m_finishing) {
        // Each writer here had Finish called before it was moved in, so each Join returns once its
        // file is closed.
        writer->Join();
    }
    m_finishing.clear();
}

void TForm_csv::ForgetEndedRuns()
{
    // Ended is set just before the writer's thread returns, so destroying such a writer, whose
    // destructor joins, waits at most for that return.
    std::erase_if(m_finishing, [](const std::unique_ptr<CsvWriter>& writer) { return writer->Ended(); });
}

int TForm_csv::FinishingRuns() const { return static_cast<int>(m_finishing.size()); }

int TForm_csv::RowIntervalMs() const { return m_timers.Interval(kRowChannel); }

bool TForm_csv::RowTimerRunning() const { return m_timers.IsEnabled(kRowChannel); }

}  // namespace telsoren::views
