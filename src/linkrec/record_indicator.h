#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QTimer>

#include "linkrec/link_session.h"

namespace telsoren::app {

// Shows on the "记录链路" button that a recording is under way: a red mark, how long it has run and how
// much is on disk, once a second from the recorder's own counters. Stopped, the button is as it was.
class RecordIndicator : public QObject {
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 1000;

    RecordIndicator(LinkSession& session, QAbstractButton& button);

private:
    void Show(bool recording);
    void Refresh();

    LinkSession& m_session;
    QAbstractButton& m_button;
    QString m_idleText;
    QString m_idleTip;
    QTimer m_timer;
};

// "mm:ss", or "h:mm:ss" from an hour on.
QString RecordElapsedText(qint64 ms);
// "512B", "12KB", "1.5MB", "2.0GB": short enough for a button.
QString RecordSizeText(uint64_t bytes);

}  // namespace telsoren::app
