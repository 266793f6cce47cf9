/*
 * Implements the bounded outgoing queue behind one mutex: Push adds or drops under the count and
 * byte limits, Take moves messages out oldest first, and a queue drained empty ends a drop
 * episode.
 */
#include "net/outbox.h"

namespace telsoren::net {

Outbox::Offer Outbox::Push(OutMessage message, bool* wasEmpty)
{
    std::lock_guard lock(m_mutex);
    // wasEmpty is read before the message is added, and is set even when the message is then
    // dropped.
    if (wasEmpty != nullptr) {
        *wasEmpty = m_queue.empty();
    }
    const size_t size = message.payload.size() + message.topic.size();
    // Topic and payload bytes both count, and a message larger than the byte budget left is
    // dropped even when the count has room.
    if (m_queue.size() >= m_maxMessages || m_bytes + size > m_maxBytes) {
        ++m_dropped;
        const bool first = !m_dropping;
        m_dropping = true;
        return first ? Offer::DroppedFirst : Offer::Dropped;
    }
    m_bytes += size;
    m_queue.push_back(std::move(message));
    return Offer::Queued;
}

size_t Outbox::Take(std::vector<OutMessage>& out, size_t max)
{
    std::lock_guard lock(m_mutex);
    size_t taken = 0;
    while (taken < max && !m_queue.empty()) {
        m_bytes -= m_queue.front().payload.size() + m_queue.front().topic.size();
        out.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
        ++taken;
    }
    // Only an empty queue ends the episode; a partial take leaves m_dropping set, so later drops
    // report Dropped.
    if (m_queue.empty()) {
        m_dropping = false;
    }
    return taken;
}

void Outbox::CountDropped(uint64_t count)
{
    std::lock_guard lock(m_mutex);
    m_dropped += count;
}

uint64_t Outbox::Dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

size_t Outbox::Waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

}  // namespace telsoren::net
