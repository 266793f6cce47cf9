#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "link/link_health.h"
#include "link/link_sinks.h"
#include "link/telemetry_state.h"
#include "net/net_topics.h"
#include "net/outbox.h"
#include "net/relay_worker.h"
#include "net/remote_link_source.h"
#include "net/tapped_source.h"

namespace telsoren::net {

// What RELAY.INI holds. Everything that leaves the machine is off until the user turns it on.
struct RelaySettings {
    bool enabled = false;  ///< publish to the broker
    QString station = QStringLiteral("station1");
    QString host = QStringLiteral("127.0.0.1");
    int port = kMqttDefaultPort;
    QString user;
    QString password;
    bool tls = false;
    int rate = 50;  ///< messages a second per decoded-value topic; 0 is unlimited
    bool udp = false;
    QString udpHost = QStringLiteral("127.0.0.1");
    int udpPort = 9870;
    QString remoteUrl;  ///< the last remote link watched, for the window's box

    bool operator==(const RelaySettings&) const = default;
};

inline constexpr const char* kRelaySettingsFile = "RELAY.INI";

// Publishing the link to a broker and UDP, and watching a remote one through it. Lives on the
// user-interface thread; the network is the worker's alone, so nothing here waits on it.
class TelemetryRelay : public QObject {
    Q_OBJECT

public:
    TelemetryRelay(link::LinkState& state, std::function<const link::LinkHealth&()> health, link::LogSink& log,
                   QString settingsFolder, QObject* parent = nullptr);
    ~TelemetryRelay() override;

    const RelaySettings& Settings() const { return m_settings; }
    // Takes the settings, saves them (a failed save says so in the log) and starts or stops publishing.
    void Apply(const RelaySettings& settings);

    // The port's bytes as the receive pass reads them, each chunk published while publishing is on.
    link::ByteSource& Tap(link::ByteSource& port);
    // After each receive pass: the groups whose frames came are published, at most `rate` a second each.
    void AfterReceivePass();

    bool Publishing() const { return m_worker != nullptr; }
    RelayStatus PublishStatus() const;

    // The link from the broker in place of the port. False with error for an address that makes no sense.
    bool StartRemote(const QString& url, QString* error);
    void StopRemote();
    bool Remote() const { return m_remote != nullptr; }
    RemoteLinkSource* RemoteSource() { return m_remoteSource.get(); }
    QString RemoteUrl() const { return m_remoteUrl; }
    RelayStatus RemoteStatus() const;

signals:
    // The remote link started or ended; the main window locks the port meanwhile.
    void remoteChanged(bool on);

private:
    void Load();
    void Save();
    void Restart();
    void Offered(Outbox::Offer offer);
    void PostLog(const std::string& line);
    double WallSeconds() const;

    link::LinkState& m_state;
    std::function<const link::LinkHealth&()> m_health;
    link::LogSink& m_log;
    QString m_settingsFolder;
    RelaySettings m_settings;
    std::string m_station;
    std::string m_linkTopic;
    std::array<std::string, kTelemetryGroups> m_groupTopics;
    std::unique_ptr<RelayWorker> m_worker;
    bool m_mqtt = false;
    TappedSource m_tap;
    RateLimiter m_limiter{kTelemetryGroups};
    link::LinkHealth m_seen;
    uint64_t m_startUs = 0;

    std::unique_ptr<RelayWorker> m_remote;
    std::shared_ptr<RemoteLinkSource> m_remoteSource;
    QString m_remoteUrl;
};

}  // namespace telsoren::net
