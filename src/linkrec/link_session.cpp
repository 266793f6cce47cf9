#include "linkrec/link_session.h"

#include <QDateTime>
#include <QDir>

#include "platform/ini_file.h"

namespace telsoren::app {

namespace {

const QString kIniName = QStringLiteral("LINKREC.INI");
const QString kSection = QStringLiteral("链路记录");
const QString kFolderKey = QStringLiteral("记录目录");

}  // namespace

LinkSession::LinkSession(QString settingsFolder, QObject* parent)
    : QObject(parent), m_settingsFolder(std::move(settingsFolder))
{
    LoadFolder();
}

LinkSession::~LinkSession() { m_recorder.Stop(); }

void LinkSession::LoadFolder()
{
    const platform::IniFile ini(QDir(m_settingsFolder).filePath(kIniName));
    m_folder = ini.ReadString(kSection, kFolderKey, QString());
    if (m_folder.isEmpty()) {
        m_folder = QDir(m_settingsFolder).filePath(QStringLiteral("records"));
    }
}

void LinkSession::SetRecordFolder(const QString& folder)
{
    if (folder.isEmpty() || folder == m_folder) {
        return;
    }
    m_folder = folder;
    platform::IniFile ini(QDir(m_settingsFolder).filePath(kIniName));
    ini.WriteString(kSection, kFolderKey, folder);
    ini.Save();
}

bool LinkSession::StartRecording(QString* error)
{
    if (!QDir().mkpath(m_folder)) {
        if (error != nullptr) {
            *error = QStringLiteral("无法创建记录目录 %1").arg(m_folder);
        }
        return false;
    }
    const QString name =
        QStringLiteral("链路记录-%1.tlr").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    std::string why;
    if (!m_recorder.Start(QDir(m_folder).filePath(name).toStdString(), &why)) {
        if (error != nullptr) {
            *error = QString::fromStdString(why);
        }
        return false;
    }
    m_failureReported = false;
    return true;
}

void LinkSession::StopRecording()
{
    std::string why;
    if (!m_recorder.Stop(&why) && !m_failureReported) {
        m_failureReported = true;
        emit recordingFailed(QString::fromStdString(why));
    }
}

void LinkSession::CheckRecorder()
{
    if (m_recorder.Failed() && !m_failureReported) {
        m_failureReported = true;
        const QString why = QString::fromStdString(m_recorder.Error());
        m_recorder.Stop();
        emit recordingFailed(why);
    }
}

link::ByteSource& LinkSession::ReceiveSource(link::ByteSource& port)
{
    if (m_replay) {
        // The record's clock moves with the wall time between passes, so a held-up pass catches up.
        const qint64 elapsed = m_passClock.isValid() ? m_passClock.nsecsElapsed() / 1000 : 0;
        m_passClock.start();
        m_replay->Advance(static_cast<uint64_t>(elapsed));
        return *m_replay;
    }
    CheckRecorder();
    if (!m_recorder.IsRecording()) {
        return port;
    }
    if (m_recordedPort != &port) {
        m_recordingSource = std::make_unique<link::RecordingSource>(port, m_recorder);
        m_recordedPort = &port;
    }
    return *m_recordingSource;
}

void LinkSession::StartReplay(std::shared_ptr<const link::LinkRecord> record)
{
    m_replay = std::make_unique<link::LinkReplaySource>(std::move(record));
    m_passClock.invalidate();
    emit replayChanged(true);
}

void LinkSession::StopReplay()
{
    if (!m_replay) {
        return;
    }
    m_replay.reset();
    emit replayChanged(false);
}

}  // namespace telsoren::app
