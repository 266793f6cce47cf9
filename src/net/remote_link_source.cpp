/*
 * Buffers broker-carried bytes in one vector read from the offset m_start, all under a mutex.
 * Append adds at the end, Read copies from m_start and advances it, and the consumed prefix is
 * discarded once all is read or once it passes half of kBacklogLimit.
 */
#include "net/remote_link_source.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace telsoren::net {

void RemoteLinkSource::Append(std::span<const uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    // A chunk that would push the unread bytes over the limit is dropped whole, never cut.
    if (m_bytes.size() - m_start + bytes.size() > kBacklogLimit) {
        m_dropped.fetch_add(bytes.size(), std::memory_order_relaxed);
        return;
    }
    if (m_start > 0 && m_start == m_bytes.size()) {
        m_bytes.clear();
        m_start = 0;
    }
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    m_received.fetch_add(bytes.size(), std::memory_order_relaxed);
}

int RemoteLinkSource::BytesWaiting()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::min<size_t>(m_bytes.size() - m_start, INT_MAX));
}

int RemoteLinkSource::Read(uint8_t* dest, int count)
{
    std::lock_guard lock(m_mutex);
    const size_t n = std::min(m_bytes.size() - m_start, static_cast<size_t>(std::max(count, 0)));
    if (n > 0) {
        std::memcpy(dest, m_bytes.data() + m_start, n);
    }
    m_start += n;
    if (m_start == m_bytes.size()) {
        m_bytes.clear();
        m_start = 0;
    } else if (m_start > kBacklogLimit / 2) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_start));
        m_start = 0;
    }
    return static_cast<int>(n);
}

}  // namespace telsoren::net
