#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "linkrec/link_session.h"

namespace telsoren::app {

// "链路回放": opens a link record (read on a worker thread, with progress), plays it through the receive
// pass at 1x, 10x or as fast as it goes, with pause, a position slider and the time; also where the
// folder of new records is chosen. The record holds the port only while it plays: stopping, closing the
// window or its end lets the port go; playing again or moving the slider takes it anew.
// Our own window: only its name follows the system's TForm_ windows, and every name here is ours to change.
class TForm_replay : public QWidget {
    Q_OBJECT

public:
    struct Seams {
        std::function<bool()> portOpen;                   ///< a record may not play while the port is open
        std::function<void(const QString&)> showMessage;  ///< message box
        std::function<void(const QString&)> log;          ///< main log
        std::function<QString(const QString& folder)> chooseFile;
        std::function<QString(const QString& folder)> chooseFolder;
    };

    // Reads a record file on the loader thread (ReadLinkRecordFile's contract); replaceable so that a test
    // can stand in for a slow disk.
    using RecordReader = std::function<bool(const std::string& path, link::LinkRecord& record, std::string* error,
                                            const link::LinkRecordProgress& progress)>;

    TForm_replay(LinkSession& session, Seams seams);
    // Cancels a load under way and waits for its thread, which stops within a block of the record.
    ~TForm_replay() override;

    // Reads the record on a worker and starts playing it when read; false when refused at once.
    bool OpenRecord(const QString& path);
    void SetMessageBox(std::function<void(const QString&)> show) { m_seams.showMessage = std::move(show); }
    void SetRecordReader(RecordReader reader) { m_reader = std::move(reader); }
    bool Loading() const { return m_loading; }
    // Cancels a load under way; the window says so and nothing plays.
    void CancelLoad();
    void Stop();
    // Plays the loaded record again; refused while the port is open.
    bool Play();

protected:
    void closeEvent(QCloseEvent* event) override;

signals:
    // The record was read (or could not be); emitted on the user-interface thread.
    void recordLoaded(bool ok);

private:
    void Loaded(int load, std::shared_ptr<link::LinkRecord> record, bool ok, const QString& error, const QString& path);
    void JoinLoader();
    void UpdatePosition();
    void UpdateControls();

    LinkSession& m_session;
    Seams m_seams;
    QPushButton* m_open = nullptr;
    QComboBox* m_speed = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_stop = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_info = nullptr;
    QString m_recordInfo;  ///< what the loaded record is, before the word on how its playing stands
    QProgressBar* m_progress = nullptr;
    QLineEdit* m_folder = nullptr;
    QTimer m_timer;
    RecordReader m_reader;
    bool m_loading = false;
    int m_load = 0;  ///< which load the results that come back belong to
    std::atomic<bool> m_cancelLoad{false};
    std::thread m_loader;
};

// "mm:ss.t"
QString ReplayTimeText(uint64_t micros);

}  // namespace telsoren::app
