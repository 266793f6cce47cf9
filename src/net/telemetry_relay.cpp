/*
 * Keeps the relay settings, read from and saved to an ini file in the settings folder, and up to
 * two RelayWorkers: m_worker publishes over MQTT, UDP or both, and m_remote watches a remote
 * station's link. Restart rebuilds the publisher whenever the settings change or a remote view
 * starts or stops. While receiving, Tap wraps the port so each chunk read is also published raw.
 * AfterReceivePass compares frame counters with the previous pass and sends each group that got
 * new frames, throttled per group. Worker log lines come from the network thread and are posted
 * back to this object's thread.
 */
#include "net/telemetry_relay.h"

#include <QDir>
#include <QPointer>
#include <chrono>

#include "net/telemetry_json.h"
#include "platform/ini_file.h"

namespace telsoren::net {

namespace {

const QString kBrokerSection = QStringLiteral("代理");
const QString kUdpSection = QStringLiteral("UDP");
const QString kRemoteSection = QStringLiteral("远程查看");

uint64_t NowUs()
{
    // Steady clock, used only for differences: chunk times count from the last Restart.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

uint16_t PortOf(int port, uint16_t fallback)
{
    // Zero, negative or values above 65535 take the fallback: 70000 gives the fallback.
    return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : fallback;
}

}  // namespace

TelemetryRelay::TelemetryRelay(link::LinkState& state, std::function<const link::LinkHealth&()> health,
                               link::LogSink& log, QString settingsFolder, QObject* parent)
    : QObject(parent),
      m_state(state),
      m_health(std::move(health)),
      m_log(log),
      m_settingsFolder(std::move(settingsFolder)),
      m_tap([this](std::span<const uint8_t> bytes) {
          if (m_worker != nullptr && m_mqtt) {
              Offered(m_worker->Publish(m_linkTopic, EncodeLinkChunk(NowUs() - m_startUs, bytes)));
          }
      })
{
    Load();
    Restart();
}

TelemetryRelay::~TelemetryRelay() = default;

void TelemetryRelay::Load()
{
    const platform::IniFile ini(QDir(m_settingsFolder).filePath(QLatin1String(kRelaySettingsFile)));
    // An unreadable file is logged, and every value below then keeps its default.
    if (!ini.IsReadable()) {
        m_log.AppendLogLine(ini.ErrorString().toStdString());
    }
    RelaySettings s;
    s.enabled = ini.ReadBool(kBrokerSection, QStringLiteral("发布"), s.enabled);
    s.station = ini.ReadString(kBrokerSection, QStringLiteral("站名"), s.station);
    s.host = ini.ReadString(kBrokerSection, QStringLiteral("地址"), s.host);
    s.port = PortOf(ini.ReadInteger(kBrokerSection, QStringLiteral("端口"), s.port), kMqttDefaultPort);
    s.user = ini.ReadString(kBrokerSection, QStringLiteral("用户"), s.user);
    s.password = ini.ReadString(kBrokerSection, QStringLiteral("密码"), s.password);
    s.tls = ini.ReadBool(kBrokerSection, QStringLiteral("TLS"), s.tls);
    // The rate is clamped to between 0 and 1000.
    s.rate = std::clamp(ini.ReadInteger(kBrokerSection, QStringLiteral("每秒条数"), s.rate), 0, 1000);
    s.udp = ini.ReadBool(kUdpSection, QStringLiteral("发送"), s.udp);
    s.udpHost = ini.ReadString(kUdpSection, QStringLiteral("地址"), s.udpHost);
    s.udpPort = PortOf(ini.ReadInteger(kUdpSection, QStringLiteral("端口"), s.udpPort), 9870);
    s.remoteUrl = ini.ReadString(kRemoteSection, QStringLiteral("地址"), s.remoteUrl);
    if (!IsValidStationName(s.station.toStdString())) {
        s.station = RelaySettings().station;
    }
    m_settings = s;
}

void TelemetryRelay::Save()
{
    platform::IniFile ini(QDir(m_settingsFolder).filePath(QLatin1String(kRelaySettingsFile)));
    const RelaySettings& s = m_settings;
    ini.WriteBool(kBrokerSection, QStringLiteral("发布"), s.enabled);
    ini.WriteString(kBrokerSection, QStringLiteral("站名"), s.station);
    ini.WriteString(kBrokerSection, QStringLiteral("地址"), s.host);
    ini.WriteInteger(kBrokerSection, QStringLiteral("端口"), s.port);
    ini.WriteString(kBrokerSection, QStringLiteral("用户"), s.user);
    ini.WriteString(kBrokerSection, QStringLiteral("密码"), s.password);
    ini.WriteBool(kBrokerSection, QStringLiteral("TLS"), s.tls);
    ini.WriteInteger(kBrokerSection, QStringLiteral("每秒条数"), s.rate);
    ini.WriteBool(kUdpSection, QStringLiteral("发送"), s.udp);
    ini.WriteString(kUdpSection, QStringLiteral("地址"), s.udpHost);
    ini.WriteInteger(kUdpSection, QStringLiteral("端口"), s.udpPort);
    ini.WriteString(kRemoteSection, QStringLiteral("地址"), s.remoteUrl);
    if (!ini.Save()) {
        m_log.AppendLogLine(QStringLiteral("RELAY.INI保存失败：%1").arg(ini.ErrorString()).toStdString());
    }
}

void TelemetryRelay::Apply(const RelaySettings& settings)
{
    RelaySettings s = settings;
    if (!IsValidStationName(s.station.toStdString())) {
        m_log.AppendLogLine(QStringLiteral("数据转发：站名“%1”不能为空，也不能含有 / + #，仍用“%2”")
                                .arg(s.station, m_settings.station)
                                .toStdString());
        s.station = m_settings.station;
    }
    s.port = PortOf(s.port, kMqttDefaultPort);
    s.udpPort = PortOf(s.udpPort, 9870);
    // Ports are normalized before the comparison, so an edit that normalizes back to the old
    // values causes no restart; the settings are saved either way.
    const bool changed = !(s == m_settings);
    m_settings = s;
    Save();
    if (changed) {
        Restart();
    }
}

void TelemetryRelay::Restart()
{
    // The old worker goes first; its destructor stops it without waiting. m_mqtt is cleared so the
    // tap stops publishing.
    m_worker.reset();
    m_mqtt = false;
    // A remote view publishes nothing: its bytes would go back to the broker they came from.
    const bool mqtt = m_settings.enabled && m_remote == nullptr;
    const bool udp = m_settings.udp;
    if (!mqtt && !udp) {
        return;
    }
    m_station = m_settings.station.toStdString();
    m_linkTopic = LinkTopic(m_station);
    // Topics are built once here, so each pass reuses the strings.
    for (int g = 0; g < kTelemetryGroups; ++g) {
        m_groupTopics[static_cast<size_t>(g)] = GroupTopic(m_station, static_cast<TelemetryGroup>(g));
    }
    m_limiter = RateLimiter(kTelemetryGroups, m_settings.rate);
    // The baseline is the current counts, so only frames after this point count as fresh.
    m_seen = m_health();
    m_startUs = NowUs();
    RelayWorker::Options options;
    if (mqtt) {
        options.broker =
            BrokerSettings{m_settings.host.toStdString(), static_cast<uint16_t>(m_settings.port),
                           m_settings.user.toStdString(), m_settings.password.toStdString(), m_settings.tls};
    }
    if (udp) {
        options.udp = UdpTarget{m_settings.udpHost.toStdString(), static_cast<uint16_t>(m_settings.udpPort)};
    }
    // Runs on the worker thread, so it only posts the line.
    options.onEvent = [this](const std::string& line) { PostLog(line); };
    m_worker = std::make_unique<RelayWorker>(std::move(options));
    m_mqtt = mqtt;
    QStringList what;
    if (mqtt) {
        what << QStringLiteral("MQTT %1:%2（站名 %3）")
                    .arg(m_settings.host)
                    .arg(m_settings.port)
                    .arg(m_settings.station);
    }
    if (udp) {
        what << QStringLiteral("UDP %1:%2").arg(m_settings.udpHost).arg(m_settings.udpPort);
    }
    m_log.AppendLogLine(QStringLiteral("数据转发已开启：%1").arg(what.join(QStringLiteral("，"))).toStdString());
}

void TelemetryRelay::PostLog(const std::string& line)
{
    // The line is captured by copy and appended later on this object's thread; the queued call has
    // this object as context.
    QMetaObject::invokeMethod(
        this, [this, line] { m_log.AppendLogLine(line); }, Qt::QueuedConnection);
}

void TelemetryRelay::Offered(Outbox::Offer offer)
{
    // Only DroppedFirst is logged; every other result passes silently.
    if (offer == Outbox::Offer::DroppedFirst) {
        m_log.AppendLogLine("数据转发：发送队列已满，正在丢弃消息（网络跟不上）");
    }
}

double TelemetryRelay::WallSeconds() const
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

link::ByteSource& TelemetryRelay::Tap(link::ByteSource& port)
{
    // Not publishing MQTT: the port is used as it is. Otherwise the tap is pointed at this port on
    // each call.
    if (m_worker == nullptr || !m_mqtt) {
        return port;
    }
    m_tap.SetSource(&port);
    return m_tap;
}

void TelemetryRelay::AfterReceivePass()
{
    if (m_worker == nullptr) {
        return;
    }
    const link::LinkHealth& health = m_health();
    // A new session restarts the counts, so the baseline is zeroed and every code with frames
    // counts as fresh.
    if (health.session != m_seen.session) {
        m_seen = link::LinkHealth{};
        m_seen.session = health.session;
    }
    std::array<bool, kTelemetryGroups> fresh{};
    // Any change in a code's count marks its group once. A count going from 10 to 12 still sends
    // one message this pass. Codes with no group are ignored.
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<size_t>(code);
        if (health.frames[c] != m_seen.frames[c]) {
            m_seen.frames[c] = health.frames[c];
            if (const auto group = GroupOfCode(static_cast<uint8_t>(code))) {
                fresh[static_cast<size_t>(*group)] = true;
            }
        }
    }
    const uint64_t now = NowUs();
    double wall = -1;
    for (int g = 0; g < kTelemetryGroups; ++g) {
        const auto i = static_cast<size_t>(g);
        if (!fresh[i] || !m_limiter.Allow(i, now)) {
            continue;
        }
        // The wall clock is read at most once per pass and only when something is sent, so groups
        // sent in one pass share their t.
        if (wall < 0) {
            wall = WallSeconds();
        }
        const auto group = static_cast<TelemetryGroup>(g);
        if (m_mqtt) {
            const std::string json = GroupJson(group, m_state.telemetry, wall);
            Offered(m_worker->Publish(m_groupTopics[i], {json.begin(), json.end()}));
        }
        if (m_settings.udp) {
            Offered(m_worker->SendUdp(UdpJson(group, m_state.telemetry, wall, m_station)));
        }
    }
}

RelayStatus TelemetryRelay::PublishStatus() const { return m_worker ? m_worker->Status() : RelayStatus{}; }

RelayStatus TelemetryRelay::RemoteStatus() const { return m_remote ? m_remote->Status() : RelayStatus{}; }

bool TelemetryRelay::StartRemote(const QString& url, QString* error)
{
    std::string why;
    const auto address = ParseRemoteLinkUrl(url.trimmed().toStdString(), &why);
    if (!address) {
        if (error != nullptr) {
            *error = QStringLiteral("远程链路地址无效（%1）：%2").arg(QString::fromStdString(why), url);
        }
        return false;
    }
    // Nothing changes when the address is invalid; otherwise any earlier view is stopped first.
    StopRemote();
    m_remoteSource = std::make_shared<RemoteLinkSource>();
    RelayWorker::Options options;
    // Host and port come from the address; user, password and TLS come from this station's own
    // broker settings.
    options.broker = BrokerSettings{address->host, address->port, m_settings.user.toStdString(),
                                    m_settings.password.toStdString(), m_settings.tls};
    options.subscriptions = {LinkTopic(address->station)};
    // The callback holds the source by shared_ptr, so the source lives as long as the worker can
    // call it. Messages that fail to decode are ignored.
    options.onMessage = [source = m_remoteSource](std::string_view, std::span<const uint8_t> payload) {
        if (const auto chunk = DecodeLinkChunk(payload)) {
            source->Append(chunk->bytes);
        }
    };
    options.onEvent = [this](const std::string& line) { PostLog(line); };
    options.clientPrefix = "telsoren-view";
    m_remote = std::make_unique<RelayWorker>(std::move(options));
    m_remoteUrl = QString::fromStdString(RemoteLinkUrl(*address));
    // The normalized address is saved only when it differs from the stored one.
    if (m_settings.remoteUrl != m_remoteUrl) {
        m_settings.remoteUrl = m_remoteUrl;
        Save();
    }
    // Restart sees m_remote set and turns MQTT publishing off while keeping UDP.
    if (m_worker != nullptr && m_mqtt) {
        Restart();
    }
    m_log.AppendLogLine(
        QStringLiteral("远程查看：%1 的链路来自代理，本机不向飞控发送任何数据").arg(m_remoteUrl).toStdString());
    emit remoteChanged(true);
    return true;
}

void TelemetryRelay::StopRemote()
{
    if (m_remote == nullptr) {
        return;
    }
    m_remote.reset();
    m_log.AppendLogLine("远程查看已结束");
    emit remoteChanged(false);
    // With publishing enabled, the publisher is rebuilt so MQTT resumes now that no remote view is
    // active.
    if (m_settings.enabled) {
        Restart();
    }
}

}  // namespace telsoren::net
