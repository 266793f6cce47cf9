#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace telsoren::fcconfig {

enum class TransferKind { None, Pid, Firmware };

// A PID write and a firmware write share AckEvent and AckChecksum: run together they would take each
// other's acknowledgements. The gate lets one kind run at a time; a new transfer of the running kind
// takes over the claim of the one it supersedes.
class TransferGate {
public:
    // A ticket for the new transfer, or nothing while a transfer of the other kind runs.
    std::optional<uint64_t> Claim(TransferKind kind);
    // Called by the transfer when it ends; the release of a superseded transfer changes nothing and
    // gives false.
    bool Release(uint64_t ticket);
    TransferKind Running() const;
    // Told, under the gate's lock, when the first transfer starts and when the last one ends, so what
    // it switches stays in step with the gate.
    void SetBusyObserver(std::function<void(bool busy)> observer) { m_busyObserver = std::move(observer); }

private:
    mutable std::mutex m_mutex;
    TransferKind m_kind = TransferKind::None;
    uint64_t m_ticket = 0;
    uint64_t m_lastTicket = 0;
    std::function<void(bool)> m_busyObserver;
};

}  // namespace telsoren::fcconfig
