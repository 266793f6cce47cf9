/*
 * Formats a recording's running time and size for a button, and drives that button from the
 * session. RecordIndicator follows recordingChanged and saves the button's idle text and tooltip
 * when it is made. While recording, it refreshes the text and tooltip every second from the
 * session's clock and the recorder's byte count.
 */
#include "linkrec/record_indicator.h"

#include <QPainter>
#include <QPixmap>

namespace telsoren::app {

namespace {

QIcon RecordingMark()
{
    // A 12-pixel red dot with a one-pixel transparent margin.
    QPixmap mark(12, 12);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE0, 0x20, 0x20));
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(mark);
}

}  // namespace

QString RecordElapsedText(qint64 ms)
{
    // Negative times count as zero; 125000 ms gives "02:05" and 3725000 ms, past an hour,
    // "1:02:05".
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return seconds < 3600 ? minutesSeconds : QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesSeconds);
}

QString RecordSizeText(uint64_t bytes)
{
    // Binary units; kilobytes are whole and truncated, so 1536 gives "1KB", while 1572864 gives
    // "1.5MB".
    constexpr uint64_t kKilo = 1024;
    if (bytes < kKilo) {
        return QStringLiteral("%1B").arg(bytes);
    }
    if (bytes < kKilo * kKilo) {
        return QStringLiteral("%1KB").arg(bytes / kKilo);
    }
    if (bytes < kKilo * kKilo * kKilo) {
        return QStringLiteral("%1MB").arg(double(bytes) / double(kKilo * kKilo), 0, 'f', 1);
    }
    return QStringLiteral("%1GB").arg(double(bytes) / double(kKilo * kKilo * kKilo), 0, 'f', 1);
}

RecordIndicator::RecordIndicator(LinkSession& session, QAbstractButton& button)
    : QObject(&button), m_session(session), m_button(button), m_idleText(button.text()), m_idleTip(button.toolTip())
{
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &RecordIndicator::Refresh);
    connect(&m_session, &LinkSession::recordingChanged, this, &RecordIndicator::Show);
    // Matches the button to a recording already under way.
    Show(m_session.Recording());
}

void RecordIndicator::Show(bool recording)
{
    if (recording) {
        m_button.setIcon(RecordingMark());
        m_timer.start();
        // Fills the text at once instead of a second later.
        Refresh();
        return;
    }
    m_timer.stop();
    m_button.setIcon(QIcon());
    m_button.setText(m_idleText);
    m_button.setToolTip(m_idleTip);
}

void RecordIndicator::Refresh()
{
    const QString elapsed = RecordElapsedText(m_session.RecordingMs());
    const uint64_t bytes = m_session.Recorder().BytesWritten();
    m_button.setText(elapsed + QLatin1Char(' ') + RecordSizeText(bytes));
    m_button.setToolTip(QStringLiteral("正在记录链路：%1\n已记录 %2，%3 字节；再按一下停止记录")
                            .arg(m_session.RecordPath(), elapsed)
                            .arg(bytes));
}

}  // namespace telsoren::app
