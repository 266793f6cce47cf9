#include "fcconfig/boot_link.h"

namespace telsoren::fcconfig {

namespace {

// 20 bytes of 0xAA in hex text.
constexpr char kCallBurst[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

}  // namespace

void BootLinkCaller::StartBootLink()
{
    m_state.BootLinkState.store(static_cast<int32_t>(link::BootLink::Calling));
    m_log.AppendLogLine("开始连接飞控...");
}

bool BootLinkCaller::BootLinkTick()
{
    if (m_state.BootLinkState.load() != static_cast<int32_t>(link::BootLink::Calling) || m_bursts >= kMaxBursts) {
        m_state.BootLinkState.store(static_cast<int32_t>(link::BootLink::Idle));
        m_bursts = 0;
        return false;
    }
    // With the port closed nothing goes out, yet the burst counts: the call still ends after 1000.
    m_sender.SendText(kCallBurst, true);
    ++m_bursts;
    return true;
}

}  // namespace telsoren::fcconfig
