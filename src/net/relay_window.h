#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "net/telemetry_relay.h"

namespace telsoren::app {
class OnOffSwitch;
}

namespace telsoren::net {

// "数据转发": publishing to a broker and UDP, and watching a remote flight controller through a broker.
// Shows what leaves the machine and how it fares (connected or retrying, sent, dropped), refreshed only
// while shown. Our own window: every name here is ours to change.
class TForm_relay : public QWidget {
    Q_OBJECT

public:
    struct Seams {
        // Whether the local port is open or a record plays: a remote view then waits.
        std::function<bool()> portBusy;
        std::function<void(const QString&)> showMessage;
    };

    TForm_relay(TelemetryRelay& relay, Seams seams);

    void Refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowSettings(const RelaySettings& s);
    RelaySettings EditedSettings() const;
    void ToggleRemote();
    void UpdateRemote();

    TelemetryRelay& m_relay;
    Seams m_seams;
    app::OnOffSwitch* m_switch = nullptr;
    QLineEdit* m_station = nullptr;
    QLineEdit* m_host = nullptr;
    QSpinBox* m_port = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_tls = nullptr;
    QSpinBox* m_rate = nullptr;
    QCheckBox* m_udp = nullptr;
    QLineEdit* m_udpHost = nullptr;
    QSpinBox* m_udpPort = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_sent = nullptr;
    QLabel* m_dropped = nullptr;
    QLineEdit* m_remoteUrl = nullptr;
    QPushButton* m_remoteButton = nullptr;
    QLabel* m_remoteStatus = nullptr;
    QTimer m_timer;
};

}  // namespace telsoren::net
