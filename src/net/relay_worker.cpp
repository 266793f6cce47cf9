/*
 * Runs the relay's network thread, a detached thread in Shared::Run that loops: start a broker
 * connection when one is due, move queued messages into MQTT publishes and UDP datagrams, then
 * block in poll on an eventfd and the broker socket. The program side only pushes into the outbox,
 * writes the eventfd to wake the thread and reads atomic counters. Only the thread touches the
 * mosquitto handle, the UDP socket and the connection flags. Shared is held through shared_ptr by
 * both the worker and the thread, so it lives until whichever ends last. Callbacks into the
 * program run under callbackMutex, which the destructor takes to clear them.
 */
#include "net/relay_worker.h"

#include <fcntl.h>
#include <mosquitto.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace telsoren::net {

namespace {

using Clock = std::chrono::steady_clock;

// Upper bound on messages moved out of the outbox in one Pump; the rest stay queued for later
// turns.
constexpr size_t kTakeBatch = 256;
// Keep-alive interval handed to mosquitto_connect_async; mosquitto_loop_misc sends the pings.
constexpr int kKeepAliveSeconds = 30;
// Longest single poll wait; Poll shortens it when a retry time or a connect deadline falls sooner.
constexpr int kIdlePollMs = 1000;

// mosquitto_lib_init runs once per process, on the first worker thread that has a broker.
std::once_flag g_libraryInit;

// Host and port for log lines: host "broker" with port 1883 gives "broker:1883".
std::string Where(const BrokerSettings& broker) { return broker.host + ":" + std::to_string(broker.port); }

}  // namespace

// Fields above the worker-thread marker are reached from both sides, as atomics, under the mutex,
// or before the thread starts (wakeFd). Fields below belong to the thread alone.
struct RelayWorker::Shared {
    explicit Shared(Options o) : options(std::move(o)), outbox(kQueueMessages, kQueueBytes) {}
    // The wake descriptor lives as long as either side may still write to it.
    ~Shared()
    {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }

    Options options;
    Outbox outbox;
    // Eventfd set by the constructor before the thread starts; Wake adds to it and Poll reads it
    // back to zero.
    int wakeFd = -1;
    // Set with release ordering by the destructor; Run checks it with acquire ordering at the top
    // of each turn.
    std::atomic<bool> stop{false};
    std::atomic<RelayState> state{RelayState::Off};
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> udpSent{0};
    std::atomic<uint64_t> received{0};
    std::mutex callbackMutex;  ///< held while a callback runs, and by the destructor clearing them

    // Worker-thread side.
    mosquitto* mosq = nullptr;
    // Connected UDP socket, or -1 with no UDP target or after OpenUdp failed; while -1, every UDP
    // message taken counts as dropped.
    int udpFd = -1;
    // True from mosquitto_connect_async until the CONNACK, a loss or the connect timeout.
    bool connecting = false;
    bool connected = false;
    // Set by the first loss after a success and cleared by OnConnected, so a run of failed retries
    // logs one line.
    bool lossReported = false;
    // Start of the current attempt, measured against kConnectTimeoutMs in Poll.
    Clock::time_point connectStart;
    Clock::time_point nextAttempt;
    RetryBackoff backoff;

    void Event(const std::string& line)
    {
        // Holding the lock means the destructor cannot clear onEvent while it is being called.
        std::lock_guard lock(callbackMutex);
        if (options.onEvent) {
            options.onEvent(line);
        }
    }
    void Message(const mosquitto_message& message)
    {
        // Counted before the lock, so messages still count after the callbacks have been cleared.
        received.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(callbackMutex);
        if (options.onMessage) {
            options.onMessage(message.topic,
                              {static_cast<const uint8_t*>(message.payload), static_cast<size_t>(message.payloadlen)});
        }
    }
    void Wake() const
    {
        // The eventfd is non-blocking. A write fails only when the counter would overflow, and
        // then the counter is already readable, so the thread still wakes.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    void Run();
    void OpenUdp();
    void TryConnect();
    void Lost(const std::string& why);
    void OnConnected(int rc);
    void Pump(std::vector<OutMessage>& batch);
    void Poll();
};

// Uses only the first getaddrinfo result. On any failure udpFd stays -1 and one line is logged.
void RelayWorker::Shared::OpenUdp()
{
    const UdpTarget& target = *options.udp;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(target.host.c_str(), std::to_string(target.port).c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        Event("数据转发：UDP地址无法解析：" + target.host);
        return;
    }
    udpFd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    // Connecting a datagram socket only fixes its default peer, so later send calls need no
    // address; no packet is sent here.
    if (udpFd >= 0 && ::connect(udpFd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(udpFd);
        udpFd = -1;
    }
    ::freeaddrinfo(found);
    if (udpFd < 0) {
        Event("数据转发：无法打开UDP发送：" + std::string(std::strerror(errno)));
    }
}

void RelayWorker::Shared::Lost(const std::string& why)
{
    // Read before clearing, so the log says whether an existing link broke or a connect never
    // succeeded.
    const bool wasConnected = connected;
    connected = false;
    connecting = false;
    state = RelayState::Retrying;
    // The backoff grows this delay on each call until OnConnected resets it.
    const int delay = backoff.NextDelayMs();
    nextAttempt = Clock::now() + std::chrono::milliseconds(delay);
    if (!lossReported) {
        lossReported = true;
        Event(std::string("数据转发：") + (wasConnected ? "与代理的连接中断" : "无法连接代理") + " " +
              Where(*options.broker) + "（" + why + "），将自动重试");
    }
}

void RelayWorker::Shared::OnConnected(int rc)
{
    // A nonzero code is the broker refusing the connection; it is treated like any other loss and
    // retried.
    if (rc != 0) {
        Lost(mosquitto_connack_string(rc));
        return;
    }
    connecting = false;
    connected = true;
    lossReported = false;
    backoff.Reset();
    state = RelayState::Connected;
    // Subscriptions are made again on every connect, because the client was created with a clean
    // session; QoS 0.
    for (const std::string& topic : options.subscriptions) {
        mosquitto_subscribe(mosq, nullptr, topic.c_str(), 0);
    }
    Event("数据转发：已连接代理 " + Where(*options.broker));
}

void RelayWorker::Shared::TryConnect()
{
    const BrokerSettings& broker = *options.broker;
    connecting = true;
    connectStart = Clock::now();
    // After a loss the state stays Retrying during the new attempt, so the window keeps showing a
    // retry rather than a fresh connect.
    if (state != RelayState::Retrying) {
        state = RelayState::Connecting;
    }
    const int rc = mosquitto_connect_async(mosq, broker.host.c_str(), broker.port, kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // An immediate failure goes straight to Lost, which clears connecting and schedules the
        // next try.
        Lost(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
    }
}

void RelayWorker::Shared::Pump(std::vector<OutMessage>& batch)
{
    // While the connection's own buffer still holds unsent bytes, messages wait in the bounded queue
    // instead of piling up unbounded inside the library.
    if (connected && mosquitto_want_write(mosq)) {
        return;
    }
    batch.clear();
    // Each message taken is either sent or counted as dropped; none goes back into the queue.
    outbox.Take(batch, kTakeBatch);
    uint64_t lost = 0;
    for (OutMessage& m : batch) {
        if (m.kind == OutMessage::Kind::Udp) {
            // MSG_DONTWAIT: when the socket buffer is full the datagram is dropped instead of
            // blocking the thread.
            if (udpFd >= 0 && ::send(udpFd, m.payload.data(), m.payload.size(), MSG_DONTWAIT) >= 0) {
                udpSent.fetch_add(1, std::memory_order_relaxed);
            } else {
                ++lost;
            }
            continue;
        }
        // While the broker is away, MQTT messages taken here are dropped rather than held.
        if (!connected) {
            ++lost;
            continue;
        }
        // QoS 0, not retained; success means the library accepted it into its own buffer, which
        // the sent counter reflects.
        const int rc = mosquitto_publish(mosq, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                                         m.payload.data(), 0, false);
        if (rc == MOSQ_ERR_SUCCESS) {
            sent.fetch_add(1, std::memory_order_relaxed);
        } else {
            ++lost;
        }
    }
    if (lost > 0) {
        outbox.CountDropped(lost);
    }
}

void RelayWorker::Shared::Poll()
{
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    // The broker socket is polled only while a connection is in progress or up.
    const int sock = mosq != nullptr && (connecting || connected) ? mosquitto_socket(mosq) : -1;
    if (sock >= 0) {
        // POLLOUT only when the library has bytes waiting, so an idle link does not wake the loop
        // over and over.
        fds[1] = {sock, static_cast<short>(POLLIN | (mosquitto_want_write(mosq) ? POLLOUT : 0)), 0};
        count = 2;
    }
    int timeout = kIdlePollMs;
    const auto now = Clock::now();
    // Rounds up by 1 ms so poll does not return just before a deadline: 2.4 ms away truncates to 2
    // and becomes 3. A past deadline gives 0.
    const auto until = [&now](Clock::time_point t) {
        return static_cast<int>(
            std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1));
    };
    // Idle with a broker configured: wake in time for the scheduled retry.
    if (mosq != nullptr && !connecting && !connected) {
        timeout = std::min(timeout, until(nextAttempt));
    }
    if (connecting) {
        timeout = std::min(timeout, until(connectStart + std::chrono::milliseconds(kConnectTimeoutMs)));
    }
    ::poll(fds, count, timeout);
    // Drains the eventfd so the next poll blocks again.
    if ((fds[0].revents & POLLIN) != 0) {
        uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &value, sizeof value);
    }
    if (count == 2) {
        int rc = MOSQ_ERR_SUCCESS;
        // Errors and hang-ups also go through loop_read, so they come back as a failure code.
        if ((fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            rc = mosquitto_loop_read(mosq, 1);
        }
        if (rc == MOSQ_ERR_SUCCESS && (fds[1].revents & POLLOUT) != 0) {
            rc = mosquitto_loop_write(mosq, 1);
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop_misc(mosq);
        }
        // If OnConnected already called Lost inside loop_read, the flags are clear and the loss is
        // not handled twice.
        if (rc != MOSQ_ERR_SUCCESS && (connecting || connected)) {
            Lost(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
        }
    }
    // Checked after every poll, including waits ended by a wake or by traffic.
    if (connecting && Clock::now() - connectStart > std::chrono::milliseconds(kConnectTimeoutMs)) {
        Lost("连接超时");
    }
}

void RelayWorker::Shared::Run()
{
    if (options.udp) {
        OpenUdp();
    }
    if (options.broker) {
        std::call_once(g_libraryInit, [] { mosquitto_lib_init(); });
        // A client name of its own: a broker drops the older of two connections with the same name.
        const std::string id = options.clientPrefix + "-" + std::to_string(::getpid()) + "-" +
                               std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF);
        // Clean session; this Shared is passed as user data and handed back to both callbacks
        // below.
        mosq = mosquitto_new(id.c_str(), true, this);
        if (mosq == nullptr) {
            Event("数据转发：无法创建MQTT连接");
        } else {
            mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
            mosquitto_connect_callback_set(
                mosq, [](mosquitto*, void* self, int rc) { static_cast<Shared*>(self)->OnConnected(rc); });
            mosquitto_message_callback_set(mosq, [](mosquitto*, void* self, const mosquitto_message* message) {
                static_cast<Shared*>(self)->Message(*message);
            });
            const BrokerSettings& broker = *options.broker;
            if (!broker.user.empty()) {
                mosquitto_username_pw_set(mosq, broker.user.c_str(),
                                          broker.password.empty() ? nullptr : broker.password.c_str());
            }
            if (broker.tls) {
                mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
                // The system certificate folder is the CA path; no client certificate or key is
                // given.
                mosquitto_tls_set(mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr);
            }
            backoff = RetryBackoff(options.firstRetryMs, options.longestRetryMs);
            // The first attempt is due at once, on the loop's first turn.
            nextAttempt = Clock::now();
        }
    }
    std::vector<OutMessage> batch;
    batch.reserve(kTakeBatch);
    // Order per turn: connect if due, drain the queue, then wait. A connect started here is driven
    // by the Poll that follows.
    while (!stop.load(std::memory_order_acquire)) {
        if (mosq != nullptr && !connecting && !connected && Clock::now() >= nextAttempt) {
            TryConnect();
        }
        Pump(batch);
        Poll();
    }
    // Runs on the thread after stop; Shared, with its eventfd, is freed when the last shared_ptr
    // holder lets go.
    if (mosq != nullptr) {
        if (connected) {
            mosquitto_disconnect(mosq);
        }
        mosquitto_destroy(mosq);
    }
    if (udpFd >= 0) {
        ::close(udpFd);
    }
}

RelayWorker::RelayWorker(Options options) : m_shared(std::make_shared<Shared>(std::move(options)))
{
    // Created before the thread starts, so the thread never sees -1 here.
    m_shared->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Set before the thread runs, so Status already reports a pending connect right after
    // construction.
    m_shared->state = m_shared->options.broker ? RelayState::Connecting : RelayState::Off;
    // The thread keeps its own shared_ptr, so Shared outlives this object after detach.
    std::thread([shared = m_shared] { shared->Run(); }).detach();
}

RelayWorker::~RelayWorker()
{
    {
        // Waits for any callback in progress to finish; no callback can start once the callbacks
        // are cleared.
        std::lock_guard lock(m_shared->callbackMutex);
        m_shared->options.onEvent = {};
        m_shared->options.onMessage = {};
    }
    m_shared->stop.store(true, std::memory_order_release);
    // The destructor does not join: the thread sees stop after the wake and ends on its own.
    m_shared->Wake();
}

Outbox::Offer RelayWorker::Offer(OutMessage message)
{
    bool wasEmpty = false;
    const Outbox::Offer offer = m_shared->outbox.Push(std::move(message), &wasEmpty);
    // Only a push onto an empty queue writes the eventfd; a push onto a non-empty queue relies on
    // the wake sent when it became non-empty.
    if (offer == Outbox::Offer::Queued && wasEmpty) {
        m_shared->Wake();
    }
    return offer;
}

RelayStatus RelayWorker::Status() const
{
    RelayStatus s;
    // Each field is loaded on its own, so the figures are not one atomic snapshot.
    s.state = m_shared->state.load();
    s.sent = m_shared->sent.load(std::memory_order_relaxed);
    s.udpSent = m_shared->udpSent.load(std::memory_order_relaxed);
    s.dropped = m_shared->outbox.Dropped();
    s.received = m_shared->received.load(std::memory_order_relaxed);
    return s;
}

}  // namespace telsoren::net
