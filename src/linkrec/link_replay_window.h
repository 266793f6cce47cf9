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

#include "linkrec/link_session.h"

namespace telsoren::app {

// "链路回放": opens a link record (read on a worker thread, with progress), plays it through the receive
// pass at 1x, 10x or as fast as it goes, with pause, a position slider and the time; also where the
// folder of new records is chosen.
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

    TForm_replay(LinkSession& session, Seams seams);
    ~TForm_replay() override;

    // Reads the record on a worker and starts playing it when read; false when refused at once.
    bool OpenRecord(const QString& path);
    void SetMessageBox(std::function<void(const QString&)> show) { m_seams.showMessage = std::move(show); }
    bool Loading() const { return m_loading; }
    void Stop();

signals:
    // The record was read (or could not be); emitted on the user-interface thread.
    void recordLoaded(bool ok);

private:
    void Loaded(std::shared_ptr<link::LinkRecord> record, bool ok, const QString& error, const QString& path);
    void UpdatePosition();
    void UpdateControls();

    LinkSession& m_session;
    Seams m_seams;
    QPushButton* m_open = nullptr;
    QComboBox* m_speed = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_stop = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_info = nullptr;
    QProgressBar* m_progress = nullptr;
    QLineEdit* m_folder = nullptr;
    QTimer m_timer;
    bool m_loading = false;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

// "mm:ss.t"
QString ReplayTimeText(uint64_t micros);

}  // namespace telsoren::app
