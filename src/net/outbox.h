#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace telsoren::net {

// One message on its way out: to the broker under a topic, or as one UDP datagram.
struct OutMessage {
    enum class Kind : uint8_t { Mqtt, Udp };
    Kind kind = Kind::Mqtt;
    std::string topic;  ///< empty for UDP
    std::vector<uint8_t> payload;
};

// Messages waiting for the network, bounded in count and bytes, so that a broker that stalls costs
// memory up to a limit and then drops instead of ever holding up the thread that offers. A drop is
// counted; the first drop after the queue had room starts an episode, which ends when the queue has
// emptied, so a caller can say once per episode that messages are being lost.
class Outbox {
public:
    enum class Offer { Queued, Dropped, DroppedFirst };

    Outbox(size_t maxMessages, size_t maxBytes) : m_maxMessages(maxMessages), m_maxBytes(maxBytes) {}

    // Never waits longer than the lock is held by a taker moving messages out. `wasEmpty` tells whether
    // the taker may be asleep and needs a wake.
    Offer Push(OutMessage message, bool* wasEmpty = nullptr);
    // Moves up to `max` messages into `out` without waiting.
    size_t Take(std::vector<OutMessage>& out, size_t max);
    // Counts messages that were taken but could not go out as dropped.
    void CountDropped(uint64_t count);

    uint64_t Dropped() const;
    size_t Waiting() const;

private:
    const size_t m_maxMessages;
    const size_t m_maxBytes;
    mutable std::mutex m_mutex;
    std::deque<OutMessage> m_queue;
    size_t m_bytes = 0;
    uint64_t m_dropped = 0;
    bool m_dropping = false;
};

// Waits between attempts to reach a broker that is away: doubling from the first wait up to the
// longest, and from the first again once a connection held.
class RetryBackoff {
public:
    RetryBackoff(int firstMs = 500, int longestMs = 10000) : m_first(firstMs), m_longest(longestMs), m_next(firstMs) {}
    // The wait before the next attempt; each call doubles the one after.
    int NextDelayMs()
    {
        const int delay = m_next;
        m_next = m_next >= m_longest / 2 ? m_longest : m_next * 2;
        return delay;
    }
    void Reset() { m_next = m_first; }

private:
    int m_first;
    int m_longest;
    int m_next;
};

// At most `perSecond` messages a second on each of `keys` topics, on average: a message may come up to one
// interval early, so that a receive pass whose period jitters around the interval is not refused every
// other time, but never more than one early message in a row. 0 lets everything through.
class RateLimiter {
public:
    explicit RateLimiter(size_t keys, int perSecond = 50) : m_due(keys, 0) { SetRate(perSecond); }
    void SetRate(int perSecond) { m_intervalUs = perSecond > 0 ? 1'000'000 / static_cast<uint64_t>(perSecond) : 0; }
    bool Allow(size_t key, uint64_t nowUs)
    {
        if (key >= m_due.size()) {
            return false;
        }
        uint64_t& due = m_due[key];
        if (m_intervalUs == 0) {
            return true;
        }
        if (due > nowUs + m_intervalUs) {
            return false;
        }
        due = std::max(due, nowUs) + m_intervalUs;
        return true;
    }

private:
    std::vector<uint64_t> m_due;  ///< when the next message is due on each topic
    uint64_t m_intervalUs = 0;
};

}  // namespace telsoren::net
