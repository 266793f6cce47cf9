/*
 * Keeps the record folder in LINKREC.INI, runs the link recorder, and picks the byte source for
 * each receive pass. ReceiveSource tries a remote source first, then a playing record, advanced by
 * the wall time since the previous pass, then the port, wrapped for recording while one is under
 * way and then handed to the port filter. Recorder failures are noticed only on the port path. A
 * stop's outcome comes back as signals through a queued call on this object's thread.
 */
#include "linkrec/link_session.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "platform/ini_file.h"

namespace telsoren::app {

namespace {

// The chosen folder is stored under this section and key, as the user typed it, not resolved.
const QString kIniName = QStringLiteral("LINKREC.INI");
const QString kSection = QStringLiteral("链路记录");
const QString kFolderKey = QStringLiteral("记录目录");

}  // namespace

LinkSession::LinkSession(QString settingsFolder, link::LogSink& log, QObject* parent)
    : QObject(parent), m_settingsFolder(std::move(settingsFolder)), m_log(log)
{
    LoadFolder();
}

LinkSession::~LinkSession()
{
    // Stop, then wait, so that the recorder's work is over before it is destroyed with this
    // object.
    m_recorder.Stop();
    m_recorder.WaitFinished();
}

void LinkSession::LoadFolder()
{
    const platform::IniFile ini(QDir(m_settingsFolder).filePath(kIniName));
    if (!ini.IsReadable()) {
        m_log.AppendLogLine(ini.ErrorString().toStdString());
    }
    const QString folder = ini.ReadString(kSection, kFolderKey, QString());
    // Empty gives "records"; a relative value is taken from the settings folder and an absolute
    // one stays as it is: with settings in /s, "" gives /s/records and "rec2" gives /s/rec2.
    m_folder = QDir(m_settingsFolder).absoluteFilePath(folder.isEmpty() ? QStringLiteral("records") : folder);
}

void LinkSession::SetRecordFolder(const QString& folder)
{
    const QString absolute = QDir(m_settingsFolder).absoluteFilePath(folder);
    if (folder.isEmpty() || absolute == m_folder) {
        return;
    }
    m_folder = absolute;
    platform::IniFile ini(QDir(m_settingsFolder).filePath(kIniName));
    ini.WriteString(kSection, kFolderKey, folder);
    if (!ini.Save() && ini.IsReadable()) {
        m_log.AppendLogLine(QStringLiteral("LINKREC.INI保存失败：%1").arg(ini.ErrorString()).toStdString());
    }
}

bool LinkSession::StartRecording(QString* error)
{
    // The folders this start creates, deepest first: a start that fails takes them away again.
    QStringList created;
    // Collects each missing folder from the record folder upward, stopping at one that exists, at
    // the root, or at a path that is its own parent: with /s present, /s/a/b gives /s/a/b then
    // /s/a.
    for (QDir dir(m_folder); !dir.exists(); dir.setPath(QFileInfo(dir.path()).path())) {
        created << dir.path();
        if (dir.isRoot() || dir.path() == QFileInfo(dir.path()).path()) {
            break;
        }
    }
    // rmdir takes only empty folders; going deepest first lets each parent empty out before it is
    // tried, and a folder that already holds files stays.
    const auto removeCreated = [&created] {
        for (const QString& dir : created) {
            QDir().rmdir(dir);
        }
    };
    if (!QDir().mkpath(m_folder)) {
        removeCreated();
        if (error != nullptr) {
            *error = QStringLiteral("无法创建记录目录 %1").arg(m_folder);
        }
        return false;
    }
    // A name of its own even within the same second: the last record may still be finishing its file.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = QDir(m_folder).filePath(QStringLiteral("链路记录-%1.tlr").arg(stamp));
    // A clash adds a counter from 2: the second start within one second gets "-2", the third "-3".
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = QDir(m_folder).filePath(QStringLiteral("链路记录-%1-%2.tlr").arg(stamp).arg(n));
    }
    std::string why;
    if (!m_recorder.Start(path.toStdString(), &why)) {
        removeCreated();
        if (error != nullptr) {
            *error = QString::fromStdString(why);
        }
        return false;
    }
    m_failureReported = false;
    m_recordClock.start();
    emit recordingChanged(true);
    return true;
}

void LinkSession::StopRecording()
{
    // The writer may be held up by the disk: it reports the outcome when the file is closed.
    const QString path = RecordPath();
    // Taken before the stop, so the callback knows the path and whether a failure was already
    // announced; recordingChanged(false) follows only if the recorder was recording when called.
    const bool reported = m_failureReported;
    const bool wasRecording = m_recorder.IsRecording();
    m_recorder.StopAsync([this, path, reported](bool ok, const std::string& why) {
        // Queued, so the signals are emitted on this object's thread whatever thread runs the
        // callback.
        QMetaObject::invokeMethod(
            this,
            [this, path, ok, reported, error = QString::fromStdString(why)] {
                if (ok) {
                    emit recordingSaved(path);
                } else if (!reported) {
                    emit recordingFailed(error);
                }
            },
            Qt::QueuedConnection);
    });
    if (wasRecording) {
        m_recordClock.invalidate();
        emit recordingChanged(false);
    }
}

void LinkSession::CheckRecorder()
{
    if (m_recorder.Failed() && !m_failureReported) {
        m_failureReported = true;
        const QString why = QString::fromStdString(m_recorder.Error());
        m_recorder.StopAsync({});
        m_recordClock.invalidate();
        emit recordingChanged(false);
        emit recordingFailed(why);
    }
}

void LinkSession::SetRemoteSource(link::ByteSource* source)
{
    if (source == m_remote) {
        return;
    }
    m_remote = source;
    emit remoteChanged(source != nullptr);
}

link::ByteSource& LinkSession::ReceiveSource(link::ByteSource& port)
{
    if (m_remote != nullptr) {
        return *m_remote;
    }
    // The queued check of m_playing keeps a replay resumed before the call runs from being
    // announced as stopped.
    if (m_playing && m_replay->Finished()) {
        // The pass before took the last bytes: the port is free again, said once this pass is over.
        m_playing = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_playing) {
                    emit replayChanged(false);
                }
            },
            Qt::QueuedConnection);
    }
    if (m_playing) {
        // The record's clock moves with the wall time between passes, so a held-up pass catches up.
        const qint64 elapsed = m_passClock.isValid() ? m_passClock.nsecsElapsed() / 1000 : 0;
        m_passClock.start();
        m_replay->Advance(static_cast<uint64_t>(elapsed));
        return *m_replay;
    }
    CheckRecorder();
    link::ByteSource* source = &port;
    if (m_recorder.IsRecording()) {
        // The wrapper is rebuilt only when a different port object comes in; the same port keeps
        // it across passes.
        if (m_recordedPort != &port) {
            m_recordingSource = std::make_unique<link::RecordingSource>(port, m_recorder);
            m_recordedPort = &port;
        }
        source = m_recordingSource.get();
    }
    return m_portFilter ? m_portFilter(*source) : *source;
}

void LinkSession::StartReplay(std::shared_ptr<const link::LinkRecord> record)
{
    // Clearing m_playing lets ResumeReplay, which refuses while playing, start the new record.
    m_replay = std::make_unique<link::LinkReplaySource>(std::move(record));
    m_playing = false;
    ResumeReplay();
}

bool LinkSession::ResumeReplay()
{
    if (!m_replay || m_playing) {
        return false;
    }
    if (m_replay->Finished()) {
        m_replay->Seek(0);
    }
    // Otherwise the time spent stopped would be counted by the next pass, jumping the record
    // ahead.
    m_passClock.invalidate();
    m_playing = true;
    emit replayChanged(true);
    return true;
}

void LinkSession::StopReplay()
{
    if (!m_playing) {
        return;
    }
    m_playing = false;
    emit replayChanged(false);
}

void LinkSession::CloseReplay()
{
    StopReplay();
    m_replay.reset();
}

}  // namespace telsoren::app
