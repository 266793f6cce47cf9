#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/outbox.h"

namespace telsoren::net {

struct BrokerSettings {
    std::string host;
    uint16_t port = 1883;
    std::string user;      ///< empty: no user name
    std::string password;  ///< never written to the log
    bool tls = false;      ///< verified against the system's certificate authorities
};

struct UdpTarget {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
};

enum class RelayState : uint8_t { Off, Connecting, Connected, Retrying };

struct RelayStatus {
    RelayState state = RelayState::Off;
    uint64_t sent = 0;      ///< messages handed to the broker's connection
    uint64_t udpSent = 0;   ///< datagrams sent
    uint64_t dropped = 0;   ///< messages lost: the queue was full or the broker was away
    uint64_t received = 0;  ///< messages that came from subscriptions
};

// The one thread that talks to the network: it owns the broker connection (libmosquitto, driven by its
// own poll so that a message offered wakes it at once and an idle link costs no wake-ups), the UDP
// socket and the queue between them and the program. Offering never waits on the network; a broker
// that is away is tried again with a growing wait, and each loss and each return is told once.
//
// Destroying it never waits either: the thread is told to stop and ends on its own; no callback runs
// once the destructor has returned.
class RelayWorker {
public:
    static constexpr size_t kQueueMessages = 4096;
    static constexpr size_t kQueueBytes = size_t{8} << 20;
    static constexpr int kConnectTimeoutMs = 5000;

    struct Options {
        std::optional<BrokerSettings> broker;
        std::optional<UdpTarget> udp;
        std::vector<std::string> subscriptions;
        // Both run on the worker's thread.
        std::function<void(std::string_view topic, std::span<const uint8_t> payload)> onMessage;
        std::function<void(const std::string& line)> onEvent;  ///< lines for the log
        std::string clientPrefix = "telsoren";
        int firstRetryMs = 500;
        int longestRetryMs = 10000;
    };

    explicit RelayWorker(Options options);
    ~RelayWorker();
    RelayWorker(const RelayWorker&) = delete;
    RelayWorker& operator=(const RelayWorker&) = delete;

    Outbox::Offer Publish(std::string topic, std::vector<uint8_t> payload)
    {
        return Offer({OutMessage::Kind::Mqtt, std::move(topic), std::move(payload)});
    }
    Outbox::Offer SendUdp(std::string_view datagram)
    {
        return Offer({OutMessage::Kind::Udp, {}, {datagram.begin(), datagram.end()}});
    }
    RelayStatus Status() const;

    struct Shared;

private:
    Outbox::Offer Offer(OutMessage message);

    std::shared_ptr<Shared> m_shared;
};

}  // namespace telsoren::net
