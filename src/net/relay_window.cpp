/*
 * Builds the relay settings window: a form for publishing to an MQTT broker, a UDP JSON target, an
 * apply button with status labels, and a remote-viewing box. Edits reach the TelemetryRelay only
 * through Apply, with EditedSettings laying the widget values over the relay's current settings
 * and ShowSettings writing the relay's settings back into the widgets. While the window is shown a
 * timer refreshes the status every kRefreshMs, and the relay's remoteChanged signal updates the
 * remote box.
 */
#include "net/relay_window.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/on_off_switch.h"

namespace telsoren::net {

namespace {

// The timer runs only between showEvent and hideEvent, so a hidden window does no refreshing.
constexpr int kRefreshMs = 500;

QString StateText(const RelayStatus& s, bool on)
{
    // When publishing is off the relay's state is not looked at; the remote status passes true to
    // always show its state.
    if (!on) {
        return QStringLiteral("未开启");
    }
    switch (s.state) {
        case RelayState::Off:
            return QStringLiteral("仅UDP");
        case RelayState::Connecting:
            return QStringLiteral("正在连接");
        case RelayState::Connected:
            return QStringLiteral("已连接");
        case RelayState::Retrying:
            return QStringLiteral("连接中断，正在重试");
    }
    return {};
}

// Sets the object name and returns the widget with its own type, so creating, naming and assigning
// fit one expression.
template <typename T>
T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QSpinBox* PortBox(const char* name)
{
    auto* box = Named(new QSpinBox, name);
    // No port 0 can be entered.
    box->setRange(1, 65535);
    return box;
}

}  // namespace

TForm_relay::TForm_relay(TelemetryRelay& relay, Seams seams)
    : QWidget(nullptr, Qt::Window), m_relay(relay), m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("TForm_relay"));
    setWindowTitle(QStringLiteral("Telsoren地面站--数据转发"));
    resize(420, 520);

    auto* publish = new QGroupBox(QStringLiteral("发布到MQTT代理"), this);
    auto* form = new QFormLayout(publish);
    m_switch = Named(new app::OnOffSwitch(publish), "swc_relay");
    m_switch->setToolTip(QStringLiteral("开启后，收到的链路数据和解码后的数值发往代理"));
    form->addRow(QStringLiteral("发布"), m_switch);
    m_station = Named(new QLineEdit, "edt_relay_station");
    form->addRow(QStringLiteral("站名"), m_station);
    m_host = Named(new QLineEdit, "edt_relay_host");
    form->addRow(QStringLiteral("代理地址"), m_host);
    m_port = PortBox("spe_relay_port");
    form->addRow(QStringLiteral("端口"), m_port);
    m_user = Named(new QLineEdit, "edt_relay_user");
    form->addRow(QStringLiteral("用户名"), m_user);
    m_password = Named(new QLineEdit, "edt_relay_password");
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("密码"), m_password);
    m_tls = Named(new QCheckBox(QStringLiteral("TLS加密")), "chk_relay_tls");
    form->addRow(QString(), m_tls);
    m_rate = Named(new QSpinBox, "spe_relay_rate");
    m_rate->setRange(0, 1000);
    m_rate->setSuffix(QStringLiteral(" 条/秒"));
    // At 0 the box shows the special text instead of a number.
    m_rate->setSpecialValueText(QStringLiteral("不限"));
    form->addRow(QStringLiteral("每个主题最多"), m_rate);

    auto* udpBox = new QGroupBox(QStringLiteral("UDP JSON"), this);
    auto* udpForm = new QFormLayout(udpBox);
    m_udp = Named(new QCheckBox(QStringLiteral("发送解码数值（每条一个JSON对象）")), "chk_relay_udp");
    udpForm->addRow(m_udp);
    m_udpHost = Named(new QLineEdit, "edt_relay_udphost");
    udpForm->addRow(QStringLiteral("地址"), m_udpHost);
    m_udpPort = PortBox("spe_relay_udpport");
    udpForm->addRow(QStringLiteral("端口"), m_udpPort);

    auto* apply = Named(new QPushButton(QStringLiteral("应用")), "btn_relay_apply");
    m_status = Named(new QLabel, "lbl_relay_state");
    m_sent = Named(new QLabel(QStringLiteral("0")), "lbl_relay_sent");
    m_dropped = Named(new QLabel(QStringLiteral("0")), "lbl_relay_dropped");
    auto* statusForm = new QFormLayout;
    statusForm->addRow(QStringLiteral("状态"), m_status);
    statusForm->addRow(QStringLiteral("已发送"), m_sent);
    statusForm->addRow(QStringLiteral("已丢弃"), m_dropped);

    auto* remoteBox = new QGroupBox(QStringLiteral("远程查看（只接收，不向飞控发送）"), this);
    auto* remoteLayout = new QVBoxLayout(remoteBox);
    m_remoteUrl = Named(new QLineEdit, "edt_relay_remote");
    m_remoteUrl->setPlaceholderText(QStringLiteral("mqtt://主机[:端口]/telsoren/站名"));
    m_remoteButton = Named(new QPushButton(QStringLiteral("开始远程查看")), "btn_relay_remote");
    m_remoteStatus = Named(new QLabel, "lbl_relay_remote");
    remoteLayout->addWidget(m_remoteUrl);
    auto* remoteRow = new QHBoxLayout;
    remoteRow->addWidget(m_remoteButton);
    remoteRow->addWidget(m_remoteStatus, 1);
    remoteLayout->addLayout(remoteRow);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(publish);
    layout->addWidget(udpBox);
    layout->addWidget(apply);
    layout->addLayout(statusForm);
    layout->addWidget(remoteBox);
    layout->addStretch(1);

    // The fields are filled before any handler is connected, so setting up runs no Apply.
    ShowSettings(m_relay.Settings());
    // Flipping the switch applies every edited field at once, not only the on state.
    connect(m_switch, &QAbstractButton::toggled, this, [this] {
        m_relay.Apply(EditedSettings());
        Refresh();
    });
    connect(apply, &QPushButton::clicked, this, [this] {
        m_relay.Apply(EditedSettings());
        // Reloading the widgets after Apply shows what the relay kept.
        ShowSettings(m_relay.Settings());
        Refresh();
    });
    connect(m_remoteButton, &QPushButton::clicked, this, &TForm_relay::ToggleRemote);
    connect(&m_relay, &TelemetryRelay::remoteChanged, this, [this] { UpdateRemote(); });
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &TForm_relay::Refresh);
    UpdateRemote();
    Refresh();
}

void TForm_relay::ShowSettings(const RelaySettings& s)
{
    // Blocking the switch's signals keeps SetOn from running the toggled handler, which would call
    // Apply again.
    const QSignalBlocker block(m_switch);
    m_switch->SetOn(s.enabled);
    m_station->setText(s.station);
    m_host->setText(s.host);
    m_port->setValue(s.port);
    m_user->setText(s.user);
    m_password->setText(s.password);
    m_tls->setChecked(s.tls);
    m_rate->setValue(s.rate);
    m_udp->setChecked(s.udp);
    m_udpHost->setText(s.udpHost);
    m_udpPort->setValue(s.udpPort);
    // The remote address comes from settings only while the field is empty, so an address the user
    // typed is kept.
    if (m_remoteUrl->text().isEmpty()) {
        m_remoteUrl->setText(s.remoteUrl);
    }
}

RelaySettings TForm_relay::EditedSettings() const
{
    // Starting from the relay's settings keeps fields this window does not edit, such as
    // remoteUrl.
    RelaySettings s = m_relay.Settings();
    s.enabled = m_switch->IsOn();
    s.station = m_station->text().trimmed();
    s.host = m_host->text().trimmed();
    s.port = m_port->value();
    s.user = m_user->text();
    s.password = m_password->text();
    s.tls = m_tls->isChecked();
    s.rate = m_rate->value();
    s.udp = m_udp->isChecked();
    s.udpHost = m_udpHost->text().trimmed();
    s.udpPort = m_udpPort->value();
    return s;
}

void TForm_relay::ToggleRemote()
{
    if (m_relay.Remote()) {
        m_relay.StopRemote();
        return;
    }
    // portBusy may be unset, and then the check is skipped; showMessage is called unchecked on
    // both paths, so it has to be set.
    if (m_seams.portBusy && m_seams.portBusy()) {
        m_seams.showMessage(QStringLiteral("串口已打开或正在回放：请先关闭串口或停止回放，再开始远程查看。"));
        return;
    }
    QString error;
    // On failure StartRemote fills error, which is shown as given.
    if (!m_relay.StartRemote(m_remoteUrl->text(), &error)) {
        m_seams.showMessage(error);
    }
}

void TForm_relay::UpdateRemote()
{
    const bool on = m_relay.Remote();
    m_remoteButton->setText(on ? QStringLiteral("结束远程查看") : QStringLiteral("开始远程查看"));
    // While remote viewing runs the field is locked and shows the relay's own address.
    m_remoteUrl->setEnabled(!on);
    if (on) {
        m_remoteUrl->setText(m_relay.RemoteUrl());
    }
    // Refreshing here makes the remote label follow the change at once instead of on the next
    // tick.
    Refresh();
}

void TForm_relay::Refresh()
{
    const RelayStatus s = m_relay.PublishStatus();
    m_status->setText(StateText(s, m_relay.Publishing()));
    m_sent->setText(QStringLiteral("%1 条MQTT，%2 条UDP").arg(s.sent).arg(s.udpSent));
    m_dropped->setText(QString::number(s.dropped));
    // The remote label uses its own status, with the on flag forced to true, and adds the received
    // count.
    if (m_relay.Remote()) {
        const RelayStatus r = m_relay.RemoteStatus();
        m_remoteStatus->setText(QStringLiteral("%1，已收 %2 条").arg(StateText(r, true)).arg(r.received));
    } else {
        m_remoteStatus->setText(QStringLiteral("未开启"));
    }
}

void TForm_relay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The labels are brought up to date before the first tick.
    Refresh();
    m_timer.start();
}

void TForm_relay::hideEvent(QHideEvent* event)
{
    // Stopped before the base handler so no refresh runs on a hidden window.
    m_timer.stop();
    QWidget::hideEvent(event);
}

}  // namespace telsoren::net
