/*
 * Lets PID and firmware transfers run one kind at a time. Claim hands out rising tickets, Release
 * honours only the newest, and the busy observer is told on each change between idle and busy, all
 * under one mutex.
 */
#include "fcconfig/transfer_gate.h"

namespace telsoren::fcconfig {

std::optional<uint64_t> TransferGate::Claim(TransferKind kind)
{
    std::lock_guard lock(m_mutex);
    if (m_kind != TransferKind::None && m_kind != kind) {
        return std::nullopt;
    }
    if (m_kind == TransferKind::None && m_busyObserver) {
        m_busyObserver(true);
    }
    m_kind = kind;
    // Tickets count up from 1, so each claim gets a ticket that differs from the one it replaces.
    m_ticket = ++m_lastTicket;
    return m_ticket;
}

bool TransferGate::Release(uint64_t ticket)
{
    std::lock_guard lock(m_mutex);
    if (ticket != m_ticket) {
        return false;
    }
    m_kind = TransferKind::None;
    m_ticket = 0;
    if (m_busyObserver) {
        m_busyObserver(false);
    }
    return true;
}

TransferKind TransferGate::Running() const
{
    std::lock_guard lock(m_mutex);
    return m_kind;
}

}  // namespace telsoren::fcconfig
