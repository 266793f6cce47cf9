#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "link/link_record.h"
#include "link/link_replay_source.h"
#include "link/link_sinks.h"
#include "link/recording_source.h"

namespace telsoren::app {

// Recording the link to a file and playing a record back in place of the port. The main window asks
// it for the source of each receive pass; the replay window drives the playing.
class LinkSession : public QObject {
    Q_OBJECT

public:
    // log takes the lines of LINKREC.INI that could not be read or saved.
    LinkSession(QString settingsFolder, link::LogSink& log, QObject* parent = nullptr);
    ~LinkSession() override;

    // What the receive pass reads: the remote link while one is watched, the record while one plays, else
    // the port (recorded while recording, then shown to the port filter).
    link::ByteSource& ReceiveSource(link::ByteSource& port);
    // Sees the port's bytes on their way to the pass (the publisher); returns what the pass reads.
    void SetPortFilter(std::function<link::ByteSource&(link::ByteSource&)> filter) { m_portFilter = std::move(filter); }
    // A link from elsewhere in place of the port, or none (nullptr).
    void SetRemoteSource(link::ByteSource* source);
    bool Remote() const { return m_remote != nullptr; }

    // Recording. The folder is "records" in the settings folder unless the user chose another; a relative
    // one is taken from the settings folder, not from wherever the program was started.
    QString RecordFolder() const { return m_folder; }
    void SetRecordFolder(const QString& folder);
    bool StartRecording(QString* error);
    // Returns at once; recordingSaved or recordingFailed follows when the file is closed.
    void StopRecording();
    bool Recording() const { return m_recorder.IsRecording(); }
    // How long the recording under way has run.
    qint64 RecordingMs() const { return m_recordClock.isValid() ? m_recordClock.elapsed() : 0; }
    QString RecordPath() const { return QString::fromStdString(m_recorder.Path()); }
    // Chunks written to the port, from the port's writer thread.
    void RecordSent(std::span<const uint8_t> bytes) { m_recorder.Append(link::LinkDirection::Sent, bytes); }
    link::LinkRecorder& Recorder() { return m_recorder; }

    // Replay of a record already read (reading a file is the window's work, off this thread). A record
    // holds the port only while it plays: it stops when asked or after its last bytes, and stays loaded so
    // that it can be played again.
    void StartReplay(std::shared_ptr<const link::LinkRecord> record);
    // Plays the loaded record on from where it stands, from its start when it has played to its end.
    bool ResumeReplay();
    void StopReplay();
    // Stops and lets the record go.
    void CloseReplay();
    bool Replaying() const { return m_playing; }
    // The loaded record, playing or not; null before the first.
    link::LinkReplaySource* Replay() { return m_replay.get(); }

signals:
    void replayChanged(bool playing);
    void remoteChanged(bool on);
    void recordingChanged(bool recording);
    // A write of the record failed; recording has stopped.
    void recordingFailed(const QString& error);
    // A stopped recording's file is complete and closed.
    void recordingSaved(const QString& path);

private:
    void LoadFolder();
    void SaveFolder();
    void CheckRecorder();

    QString m_settingsFolder;
    link::LogSink& m_log;
    QString m_folder;
    link::LinkRecorder m_recorder;
    std::unique_ptr<link::LinkReplaySource> m_replay;
    bool m_playing = false;
    std::unique_ptr<link::RecordingSource> m_recordingSource;
    link::ByteSource* m_recordedPort = nullptr;
    QElapsedTimer m_passClock;
    QElapsedTimer m_recordClock;
    bool m_failureReported = false;
    link::ByteSource* m_remote = nullptr;
    std::function<link::ByteSource&(link::ByteSource&)> m_portFilter;
};

}  // namespace telsoren::app
