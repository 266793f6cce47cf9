// The network thread stands on libmosquitto and POSIX polling; a build for a platform without them keeps
// the relay's window and settings but sends nothing, and says so once in the log.
#include "net/relay_worker.h"

namespace telsoren::net {

struct RelayWorker::Shared {
    Outbox outbox{kQueueMessages, kQueueBytes};
};

RelayWorker::RelayWorker(Options options) : m_shared(std::make_shared<Shared>())
{
    if (options.onEvent && (options.broker || options.udp)) {
        options.onEvent("数据转发：此版本不含网络转发");
    }
}

RelayWorker::~RelayWorker() = default;

Outbox::Offer RelayWorker::Offer(OutMessage)
{
    // Counted as lost, as when a broker is away, so the window's figures stay truthful.
    m_shared->outbox.CountDropped(1);
    return Outbox::Offer::Dropped;
}

RelayStatus RelayWorker::Status() const
{
    RelayStatus s;
    s.dropped = m_shared->outbox.Dropped();
    return s;
}

}  // namespace telsoren::net
