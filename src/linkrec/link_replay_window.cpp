/*
 * Runs the link-replay window: the user picks a record file, a worker thread reads it while
 * posting progress back to the window's thread, and a successful read is handed to the LinkSession
 * to replay under the speed, pause, play, stop and seek controls. The counter m_load tags each
 * read, so progress and results from an older read are dropped, and m_cancelLoad is the one flag
 * the worker polls to stop early. Each new worker is started only after the previous one is
 * joined, and the destructor and CancelLoad join it too. A 100 ms timer refreshes the position
 * only while a replay runs.
 */
#include "linkrec/link_replay_window.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <new>

namespace telsoren::app {

namespace {

// Slider resolution: a value v seeks to DurationUs() * v / 1000, so on a 60 s record a value of
// 250 seeks to 15 s.
constexpr int kSliderSteps = 1000;
constexpr int kPositionMs = 100;

}  // namespace

// Formats microseconds as minutes:seconds.tenths, truncating; 754,300,000 µs gives 7543 tenths, so
// 12 min, 34 s and 3 tenths, which prints "12:34.3". Minutes past 99 simply take more digits.
QString ReplayTimeText(uint64_t micros)
{
    const uint64_t tenths = micros / 100000;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600, 2, 10, QLatin1Char('0'))
        .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

TForm_replay::TForm_replay(LinkSession& session, Seams seams)
    : QWidget(nullptr, Qt::Window), m_session(session), m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("TForm_replay"));
    setWindowTitle(QStringLiteral("Telsoren地面站--链路回放"));
    resize(520, 200);
    // Callers may supply these seams; only empty ones fall back to the file dialogs, both opened
    // in the current record folder.
    if (!m_seams.chooseFile) {
        m_seams.chooseFile = [this](const QString& folder) {
            return QFileDialog::getOpenFileName(this, QStringLiteral("打开链路记录"), folder,
                                                QStringLiteral("链路记录 (*.tlr);;所有文件 (*)"));
        };
    }
    if (!m_seams.chooseFolder) {
        m_seams.chooseFolder = [this](const QString& folder) {
            return QFileDialog::getExistingDirectory(this, QStringLiteral("链路记录的保存位置"), folder);
        };
    }

    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_open = new QPushButton(QStringLiteral("打开记录..."), this);
    m_open->setObjectName(QStringLiteral("btn_replayopen"));
    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("cbb_replayspeed"));
    m_speed->addItems({QStringLiteral("1倍速"), QStringLiteral("10倍速"), QStringLiteral("最快")});
    m_play = new QPushButton(QStringLiteral("播放"), this);
    m_play->setObjectName(QStringLiteral("btn_replayplay"));
    m_play->setToolTip(QStringLiteral("从当前位置播放，已播完时从头播放"));
    m_pause = new QPushButton(QStringLiteral("暂停"), this);
    m_pause->setObjectName(QStringLiteral("btn_replaypause"));
    m_pause->setCheckable(true);
    m_stop = new QPushButton(QStringLiteral("停止回放"), this);
    m_stop->setObjectName(QStringLiteral("btn_replaystop"));
    row->addWidget(m_open);
    row->addWidget(m_speed);
    row->addWidget(m_play);
    row->addWidget(m_pause);
    row->addWidget(m_stop);
    layout->addLayout(row);

    auto* position = new QHBoxLayout;
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("sld_replaypos"));
    m_slider->setRange(0, kSliderSteps);
    m_time = new QLabel(ReplayTimeText(0) + QStringLiteral(" / ") + ReplayTimeText(0), this);
    m_time->setObjectName(QStringLiteral("lbl_replaytime"));
    position->addWidget(m_slider, 1);
    position->addWidget(m_time);
    layout->addLayout(position);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pgb_replayload"));
    m_progress->setRange(0, 100);
    m_progress->hide();
    layout->addWidget(m_progress);
    m_info = new QLabel(QStringLiteral("未打开记录"), this);
    m_info->setObjectName(QStringLiteral("lbl_replayinfo"));
    m_info->setWordWrap(true);
    layout->addWidget(m_info);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("新记录保存在"), this));
    m_folder = new QLineEdit(m_session.RecordFolder(), this);
    m_folder->setObjectName(QStringLiteral("edt_recordfolder"));
    m_folder->setReadOnly(true);
    folderRow->addWidget(m_folder, 1);
    auto* chooseFolder = new QPushButton(QStringLiteral("..."), this);
    chooseFolder->setObjectName(QStringLiteral("btn_recordfolder"));
    folderRow->addWidget(chooseFolder);
    layout->addLayout(folderRow);

    // An empty path means the dialog was cancelled, so nothing changes.
    connect(m_open, &QPushButton::clicked, this, [this] {
        const QString path = m_seams.chooseFile(m_session.RecordFolder());
        if (!path.isEmpty()) {
            OpenRecord(path);
        }
    });
    connect(chooseFolder, &QPushButton::clicked, this, [this] {
        const QString folder = m_seams.chooseFolder(m_session.RecordFolder());
        if (!folder.isEmpty()) {
            m_session.SetRecordFolder(folder);
            m_folder->setText(m_session.RecordFolder());
        }
    });
    // The combo index is cast straight to ReplaySpeed, so the item order here and the enum's order
    // go together.
    connect(m_speed, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (link::LinkReplaySource* replay = m_session.Replay()) {
            replay->SetSpeed(static_cast<link::ReplaySpeed>(index));
        }
    });
    // The checked state also carries over to a record loaded later, since Loaded applies it to the
    // new replay.
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_pause->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
        if (link::LinkReplaySource* replay = m_session.Replay()) {
            replay->SetPaused(paused);
        }
    });
    connect(m_play, &QPushButton::clicked, this, &TForm_replay::Play);
    connect(m_stop, &QPushButton::clicked, this, &TForm_replay::Stop);
    // Seeks only when the handle is released, not while it is dragged; the product is taken in 64
    // bits before dividing, and a stopped replay starts playing from the new spot.
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        if (link::LinkReplaySource* replay = m_session.Replay()) {
            replay->Seek(replay->DurationUs() * uint64_t(m_slider->value()) / kSliderSteps);
            if (!m_session.Replaying()) {
                Play();
            }
        }
    });
    connect(&m_session, &LinkSession::replayChanged, this, [this] { UpdateControls(); });
    m_timer.setInterval(kPositionMs);
    connect(&m_timer, &QTimer::timeout, this, &TForm_replay::UpdatePosition);
    UpdateControls();
}

// Setting the flag makes the worker's progress callback return false and keeps the worker from
// posting a result, so the join ends and nothing is queued to a destroyed window.
TForm_replay::~TForm_replay()
{
    m_cancelLoad = true;
    JoinLoader();
}

void TForm_replay::JoinLoader()
{
    if (m_loader.joinable()) {
        m_loader.join();
    }
}

// Returns true once a worker is started; the outcome arrives later through Loaded. Refuses while a
// read runs or while the port is open, and closes any current replay first.
bool TForm_replay::OpenRecord(const QString& path)
{
    if (m_loading) {
        return false;
    }
    if (m_seams.portOpen && m_seams.portOpen()) {
        if (m_seams.showMessage) {
            m_seams.showMessage(QStringLiteral("请先关闭串口！"));
        }
        return false;
    }
    m_session.CloseReplay();
    m_recordInfo.clear();
    // The last loader has posted its result and is at its end.
    JoinLoader();
    m_loading = true;
    m_cancelLoad = false;
    // The worker and each queued call capture this number, so a call whose number no longer
    // matches m_load is ignored.
    const int load = ++m_load;
    m_progress->setValue(0);
    m_progress->show();
    m_info->setText(QStringLiteral("正在读取 %1 ...").arg(QFileInfo(path).fileName()));
    UpdateControls();

    // Reading an hour's record takes a while: a worker reads it, the window hears back when it is done. The
    // worker never outlives the window, which cancels and joins it.
    m_loader = std::thread([this, load, path, reader = m_reader] {
        auto record = std::make_shared<link::LinkRecord>();
        std::string error;
        bool ok = false;
        try {
            // At least 1 so an empty or unreadable file cannot divide by zero.
            const qint64 size = std::max<qint64>(1, QFileInfo(path).size());
            int lastPercent = -1;
            const link::LinkRecordProgress progress = [&](uint64_t offset) {
                if (m_cancelLoad) {
                    return false;
                }
                // Clamped to 100 and posted only when it changes, so a read posts at most 101
                // updates; offset 5 MB of a 20 MB file gives 25.
                const int percent = int(std::min<qint64>(100, 100 * qint64(offset) / size));
                if (percent != lastPercent) {
                    lastPercent = percent;
                    QMetaObject::invokeMethod(
                        this,
                        [this, load, percent] {
                            if (load == m_load) {
                                m_progress->setValue(percent);
                            }
                        },
                        Qt::QueuedConnection);
                }
                return true;
            };
            ok = reader ? reader(path.toStdString(), *record, &error, progress)
                        : link::ReadLinkRecordFile(path.toStdString(), *record, &error, progress);
        } catch (const std::bad_alloc&) {
            record = std::make_shared<link::LinkRecord>();
            error = "内存不足，无法读取这份记录";
            ok = false;
        } catch (...) {
            record = std::make_shared<link::LinkRecord>();
            error = "读取时出错";
            ok = false;
        }
        // After a cancel the worker posts nothing; whoever cancelled is already joining it.
        if (m_cancelLoad) {
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, load, record, ok, error = QString::fromStdString(error), path] {
                Loaded(load, record, ok, error, path);
            },
            Qt::QueuedConnection);
    });
    return true;
}

// Blocks until the reader next calls the progress callback and sees the flag, then reports the
// read as failed through recordLoaded(false).
void TForm_replay::CancelLoad()
{
    if (!m_loading) {
        return;
    }
    m_cancelLoad = true;
    JoinLoader();
    m_loading = false;
    m_progress->hide();
    m_info->setText(QStringLiteral("读取已取消"));
    UpdateControls();
    emit recordLoaded(false);
}

void TForm_replay::closeEvent(QCloseEvent* event)
{
    CancelLoad();
    Stop();
    QWidget::closeEvent(event);
}

// Runs on the window's thread. A result from an older read, or one arriving after CancelLoad, is
// ignored; otherwise the worker has already posted its last call, so the join returns at once.
void TForm_replay::Loaded(int load, std::shared_ptr<link::LinkRecord> record, bool ok, const QString& error,
                          const QString& path)
{
    if (load != m_load || !m_loading) {
        return;
    }
    JoinLoader();
    m_loading = false;
    m_progress->hide();
    const QString name = QFileInfo(path).fileName();
    if (!ok) {
        m_recordInfo.clear();
        m_info->setText(QStringLiteral("无法回放 %1：%2").arg(name, error));
        if (m_seams.log) {
            m_seams.log(m_info->text());
        }
        if (m_seams.showMessage) {
            m_seams.showMessage(m_info->text());
        }
        UpdateControls();
        emit recordLoaded(false);
        return;
    }
    // Checked again because the port may have been opened while the file was being read.
    if (m_seams.portOpen && m_seams.portOpen()) {
        m_info->setText(QStringLiteral("串口已打开，不能回放"));
        UpdateControls();
        emit recordLoaded(false);
        return;
    }
    QString info = QStringLiteral("%1：%2，接收 %3 字节")
                       .arg(name, ReplayTimeText(record->DurationUs()))
                       .arg(record->ReceivedBytes());
    // A record cut short still replays up to the point where its problem was found, and the
    // problem is shown and logged.
    if (!record->complete) {
        info += QStringLiteral("；%1，只回放此前的内容").arg(QString::fromStdString(record->problem));
        if (m_seams.log) {
            m_seams.log(
                QStringLiteral("链路记录 %1 %2，只回放此前的内容").arg(name, QString::fromStdString(record->problem)));
        }
    }
    m_recordInfo = info;
    m_info->setText(info);
    // The session takes the record; the speed and pause the controls show are then applied to the
    // new replay.
    m_session.StartReplay(std::move(record));
    link::LinkReplaySource* replay = m_session.Replay();
    replay->SetSpeed(static_cast<link::ReplaySpeed>(m_speed->currentIndex()));
    replay->SetPaused(m_pause->isChecked());
    UpdateControls();
    emit recordLoaded(true);
}

void TForm_replay::Stop()
{
    m_session.StopReplay();
    UpdateControls();
}

// Refuses while a read runs, when no record is loaded, when a replay already runs, or while the
// port is open; clears pause so the resumed replay actually advances.
bool TForm_replay::Play()
{
    if (m_loading || m_session.Replay() == nullptr || m_session.Replaying()) {
        return false;
    }
    if (m_seams.portOpen && m_seams.portOpen()) {
        if (m_seams.showMessage) {
            m_seams.showMessage(QStringLiteral("请先关闭串口！"));
        }
        return false;
    }
    m_pause->setChecked(false);
    m_session.ResumeReplay();
    UpdateControls();
    return true;
}

// Leaves the slider alone while the user holds it, so a drag is not pulled back each tick; the
// info text gains an ended or stopped note only once a record's summary exists.
void TForm_replay::UpdatePosition()
{
    link::LinkReplaySource* replay = m_session.Replay();
    if (replay == nullptr) {
        return;
    }
    const uint64_t duration = replay->DurationUs();
    if (!m_slider->isSliderDown()) {
        m_slider->setValue(duration > 0 ? int(replay->PositionUs() * kSliderSteps / duration) : 0);
    }
    m_time->setText(ReplayTimeText(replay->PositionUs()) + QStringLiteral(" / ") + ReplayTimeText(duration));
    if (m_loading || m_recordInfo.isEmpty()) {
        return;
    }
    QString info = m_recordInfo;
    if (replay->Finished()) {
        info += QStringLiteral("  回放结束");
    } else if (!m_session.Replaying()) {
        info += QStringLiteral("  回放已停止");
    }
    m_info->setText(info);
}

// Enables controls from the loading and replay state; the position timer runs only while playing,
// and one immediate refresh shows where a stopped or new replay stands.
void TForm_replay::UpdateControls()
{
    const bool playing = m_session.Replaying();
    const bool loaded = !m_loading && m_session.Replay() != nullptr;
    m_open->setEnabled(!m_loading);
    m_play->setEnabled(loaded && !playing);
    m_pause->setEnabled(playing);
    m_stop->setEnabled(playing);
    m_slider->setEnabled(loaded);
    if (playing) {
        m_timer.start();
    } else {
        m_timer.stop();
    }
    if (loaded) {
        UpdatePosition();
    }
}

}  // namespace telsoren::app
