/*
 * Names the uplink function codes for people and shows link counters in a window. While the window
 * is shown, a one-second timer calls Refresh. Refresh reads the receive pass's health and the
 * sent-byte count, turns the difference from the previous snapshot into per-second rates, and
 * fills one table row per function code that has seen a frame or a bad sum. A fresh snapshot is
 * taken whenever the window is shown or the counters start again.
 */
#include "linkrec/link_state_window.h"

#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "link/uplink_codes.h"

namespace telsoren::app {

namespace {

// The timer handler passes this period, in seconds, as the time since the previous refresh; the
// time is not measured.
constexpr int kRefreshMs = 1000;

// Columns from here on hold numbers and are right-aligned.
constexpr int kFirstNumberColumn = 2;

// One decimal below 10, none from 10 on: 4.5 gives "4.5", 123.4 gives "123".
QString Rate(double perSecond) { return QString::number(perSecond, 'f', perSecond < 10 ? 1 : 0); }

}  // namespace

QString UplinkCodeName(int code)
{
    // Anything outside a single byte has no name of its own.
    if (code < 0 || code > 0xFF) {
        return QStringLiteral("其他");
    }
    const auto byte = static_cast<uint8_t>(code);
    switch (static_cast<link::UplinkCode>(byte)) {
        case link::UplinkCode::Status:
            return QStringLiteral("姿态");
        case link::UplinkCode::Sensors:
            return QStringLiteral("传感器");
        case link::UplinkCode::Receiver:
            return QStringLiteral("遥控通道");
        case link::UplinkCode::Gps:
            return QStringLiteral("GPS");
        case link::UplinkCode::Voltages:
            return QStringLiteral("电压");
        case link::UplinkCode::Motors:
            return QStringLiteral("电机输出");
        case link::UplinkCode::AngleOffsets:
            return QStringLiteral("角度偏置");
        case link::UplinkCode::BootAndAck:
            return QStringLiteral("应答/引导");
        default:
            break;
    }
    if (link::IsPidGroupCode(byte)) {
        // PID groups and user frames are numbered from 1: the first code of each range gives group
        // or frame 1.
        return QStringLiteral("PID组%1").arg(byte - link::CodeByte(link::UplinkCode::FirstPidGroup) + 1);
    }
    if (link::IsUserCode(byte)) {
        return QStringLiteral("用户帧%1").arg(byte - link::CodeByte(link::UplinkCode::FirstUser) + 1);
    }
    return QStringLiteral("其他");
}

TForm_linkstate::TForm_linkstate(Sources sources) : QWidget(nullptr, Qt::Window), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("TForm_linkstate"));
    setWindowTitle(QStringLiteral("Telsoren地面站--链路状态"));
    resize(520, 420);
    auto* layout = new QVBoxLayout(this);
    m_rates = new QLabel(this);
    m_rates->setObjectName(QStringLiteral("lbl_linkrates"));
    layout->addWidget(m_rates);
    auto* since = new QLabel(QStringLiteral("总数自本次打开串口或开始回放起计算"), this);
    since->setObjectName(QStringLiteral("lbl_linksince"));
    layout->addWidget(since);
    m_table = new QTableWidget(0, 6, this);
    m_table->setObjectName(QStringLiteral("tbl_linkstate"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("功能码"), QStringLiteral("名称"), QStringLiteral("帧/秒"),
                                        QStringLiteral("校验错/秒"), QStringLiteral("帧总数"),
                                        QStringLiteral("校验错总数")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(m_table);
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Refresh(kRefreshMs / 1000.0); });
    // Shows the totals at once, with rates of zero until the first tick.
    Refresh(0);
}

void TForm_linkstate::AddRelayButton(std::function<void()> open)
{
    auto* button = new QPushButton(QStringLiteral("数据转发"), this);
    button->setObjectName(QStringLiteral("btn_relay"));
    button->setToolTip(QStringLiteral("把链路发往MQTT代理或UDP，或远程查看别处的飞控"));
    connect(button, &QPushButton::clicked, this, [open = std::move(open)] { open(); });
    layout()->addWidget(button);
}

void TForm_linkstate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Cleared so that the first refresh takes a new snapshot and the time spent hidden is not
    // counted.
    m_primed = false;
    Refresh(0);
    m_timer.start();
}

void TForm_linkstate::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void TForm_linkstate::Refresh(double seconds)
{
    const link::LinkHealth& now = m_sources.health();
    const uint64_t sent = m_sources.sentBytes ? m_sources.sentBytes() : 0;
    // Counts that began again since the last look (a port opened, a replay began, the clear button) start
    // the rates afresh.
    if (!m_primed || now.session != m_last.session || sent < m_lastSent) {
        m_last = now;
        m_lastSent = sent;
        m_primed = true;
        seconds = 0;
    }
    // Received bytes going from 1000 to 3400 over a one-second refresh give 2400 per second; with
    // no seconds the rate is zero.
    const auto perSecond = [seconds](uint64_t later, uint64_t earlier) {
        return seconds > 0 ? double(later - earlier) / seconds : 0.0;
    };

    // Rejected over received bytes as a percentage, 50 of 4000 giving 1.25; zero before any byte
    // arrives.
    const double noise = now.receivedBytes > 0 ? 100.0 * double(now.rejectedBytes) / double(now.receivedBytes) : 0;
    m_rates->setText(QStringLiteral("接收 %1 B/s    发送 %2 B/s    噪声 %3 %  (共收 %4 字节，丢弃 %5)")
                         .arg(Rate(perSecond(now.receivedBytes, m_last.receivedBytes)))
                         .arg(Rate(perSecond(sent, m_lastSent)))
                         .arg(QString::number(noise, 'f', 2))
                         .arg(now.receivedBytes)
                         .arg(now.rejectedBytes));

    int row = 0;
    // Rows follow the codes in ascending order and reuse the rows already in the table.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<size_t>(code);
        if (now.frames[c] == 0 && now.badSums[c] == 0) {
            continue;
        }
        if (row >= m_table->rowCount()) {
            m_table->insertRow(row);
        }
        // Code 171 becomes "0xab", then "0XAB" by toUpper, and the prefix is set back to "0xAB".
        SetCell(row, 0,
                QStringLiteral("0x%1")
                    .arg(code, 2, 16, QLatin1Char('0'))
                    .toUpper()
                    .replace(QStringLiteral("0X"), QStringLiteral("0x")));
        SetCell(row, 1, UplinkCodeName(code));
        SetCell(row, 2, Rate(perSecond(now.frames[c], m_last.frames[c])));
        SetCell(row, 3, Rate(perSecond(now.badSums[c], m_last.badSums[c])));
        SetCell(row, 4, QString::number(now.frames[c]));
        SetCell(row, 5, QString::number(now.badSums[c]));
        ++row;
    }
    // Drops any rows past those filled, such as those left from counts before a restart.
    m_table->setRowCount(row);
    // A call with no elapsed time leaves the snapshot alone, so the next timed refresh still
    // measures from the last one.
    if (seconds > 0) {
        m_last = now;
        m_lastSent = sent;
    }
}

void TForm_linkstate::SetCell(int row, int column, const QString& text)
{
    // Only a new item gets its alignment; an existing one keeps what it has.
    if (QTableWidgetItem* item = m_table->item(row, column)) {
        item->setText(text);
        return;
    }
    auto* item = new QTableWidgetItem(text);
    if (column >= kFirstNumberColumn) {
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    m_table->setItem(row, column, item);
}

}  // namespace telsoren::app
