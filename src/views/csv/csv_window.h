#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/link_sinks.h"
#include "link/telemetry_state.h"
#include "platform/thread_timers.h"
#include "views/csv/csv_rows.h"
#include "views/csv/csv_writer.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace telsoren::views {

// The maker's addresses named in the log's second line (settings of the program).
struct CsvBanner {
    QString site;
    QString forum;
};

// The CSV logger: rows of chosen telemetry values, made at a fixed rate or when a chosen value arrives.
// Rows are formatted here, on the user-interface thread, at the moment of their trigger, and written by
// a CsvWriter of the run, so the file grows during the run and ends byte for byte as one written whole at
// stop would. A write failure ends the run with one line in the main log.
// Names fixed by the system: the object names, captions, StartLogging, StopLogging, WriteDataToCSV.
class TForm_csv : public QWidget, public link::CsvRowSink {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 604;
    static constexpr int kClientHeight = 177;
    static constexpr int kMaxRate = 500;
    static constexpr int kRowChannel = 0;

    using OutputOpener = std::function<std::unique_ptr<CsvOutput>(const QString& path, QString* error)>;

    TForm_csv(link::TelemetryState& telemetry, link::LogSink& log, CsvBanner banner, QWidget* parent = nullptr);
    ~TForm_csv() override;

    // Seams for what talks to the person or the disk; the defaults show a message box, the save dialog,
    // read the system clock and create the file on disk.
    void SetMessageBox(std::function<void(const QString&)> show) { m_messageBox = std::move(show); }
    // Given the proposed path, returns the chosen path, or an empty text when cancelled.
    void SetSaveDialog(std::function<QString(const QString&)> ask) { m_saveDialog = std::move(ask); }
    void SetClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    void SetOutputOpener(OutputOpener open) { m_openOutput = std::move(open); }

    // link::CsvRowSink: one row of the current values; nothing when not logging.
    void WriteDataToCSV() override;
    void StartLogging();
    void StopLogging();
    bool IsLogging() const { return m_writer != nullptr; }
    // The trigger text's position in the list (link/csv_trigger.h), -1 for typed text matching none.
    int TriggerPosition() const { return m_trigger; }
    // The row timer's interval in milliseconds, and whether it runs.
    int RowIntervalMs() const;
    bool RowTimerRunning() const;
    // Waits until the files of earlier runs are complete and closed (for shutdown and tests).
    void WaitForFile();
    // Earlier runs whose files are still being completed.
    int FinishingRuns() const;

    // The "*.csv" rule of the save dialog: the extension becomes ".csv", a name without one gets it.
    static QString CsvFileName(const QString& chosen);
    // "DATA(date-time).csv": the date in digits (FileNameDate), the locale's long time with ':' made '.'.
    static QString ProposedCsvName(const QDateTime& now, const QLocale& locale);
    // Where logs are proposed when no folder was chosen yet, or the chosen one is gone: the desktop, else
    // the documents folder, else home; always a folder that exists.
    static QString DefaultFolder();
    // The folder last chosen in the save dialog while it exists, else DefaultFolder().
    QString ProposedFolder() const;
    // The folder last chosen is kept in CSVSET.INI in this folder from now on, and read from it now.
    void SetSettingsFolder(const QString& folder);
    static constexpr const char* kSettingsFileName = "CSVSET.INI";

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildLayout();
    void ChooseSavePath();
    void TriggerTextChanged(const QString& text);
    void WriteFailed(quint64 run, const QString& reason);
    void ShowIdle(bool idle);
    void ForgetEndedRuns();
    void KeepFolder(const QString& folder);

    link::TelemetryState& m_telemetry;
    link::LogSink& m_log;
    CsvBanner m_banner;
    platform::ThreadTimers m_timers;

    QLineEdit* m_path = nullptr;
    QPushButton* m_pathButton = nullptr;
    QComboBox* m_triggerBox = nullptr;
    QLineEdit* m_rate = nullptr;
    QPushButton* m_begin = nullptr;
    QGroupBox* m_columnGroup = nullptr;
    std::array<QCheckBox*, kCsvColumnCount> m_columnBoxes{};

    int m_trigger = 0;
    CsvColumnSet m_columns;
    std::string m_row;  // reused, so a row costs no allocation
    quint64 m_run = 0;
    std::unique_ptr<CsvWriter> m_writer;                  // the run in progress
    std::vector<std::unique_ptr<CsvWriter>> m_finishing;  // earlier runs, closing their files

    QString m_settingsFile;  // empty: the chosen folder is kept for this run only
    QString m_folder;

    std::function<void(const QString&)> m_messageBox;
    std::function<QString(const QString&)> m_saveDialog;
    std::function<QDateTime()> m_now;
    OutputOpener m_openOutput;
};

}  // namespace telsoren::views
