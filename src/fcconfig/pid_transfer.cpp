#include "fcconfig/pid_transfer.h"

#include <string>

#include "link/downlink_frames.h"

namespace telsoren::fcconfig {

namespace {

constexpr char kFirmwareBusy[] = "固件升级进行中，请在升级结束后再写入PID！";

void LogUnlessStopped(const AckExchange& x, const std::string& line)
{
    x.guard.Unless([&] { x.log.AppendLogLine(line); });
}

}  // namespace

bool SendFrameWithAck(const AckExchange& x, std::span<const uint8_t> frame, int length, int attempts)
{
    if (length < 6 || static_cast<size_t>(length) > frame.size()) {
        return false;
    }
    const auto bytes = frame.first(static_cast<size_t>(length));
    const uint16_t expected = link::DownlinkChecksum(bytes.first(bytes.size() - 1));
    for (int a = 1; a <= attempts; ++a) {
        if (x.guard.Stopped()) {
            return false;
        }
        if (x.port.WritePlain(bytes)) {
            x.state.counters.TxCount += length;
        }
        const bool set = x.state.AckEvent.Wait(x.ackWait, x.guard.Token());
        if (x.guard.Stopped()) {
            // A superseded transfer leaves the event to the one that replaced it.
            return false;
        }
        if (!set) {
            LogUnlessStopped(x, "发送出错，重试" + std::to_string(a));
            continue;
        }
        // Under the guard: a stop that comes after the check above still keeps this reset from the event of
        // the transfer that replaced this one.
        if (!x.guard.Unless([&] { x.state.AckEvent.Reset(); })) {
            return false;
        }
        if (x.state.AckChecksum.load() == expected) {
            return true;
        }
        LogUnlessStopped(x, "校验出错，重试" + std::to_string(a));
    }
    LogUnlessStopped(x, "发送失败!");
    return false;
}

void TPIDThread::Log(const char* line) { LogUnlessStopped(m_x, line); }

void TPIDThread::Execute()
{
    for (int k = 1; k <= link::kPidGroups; ++k) {
        if (m_x.guard.Stopped()) {
            return;
        }
        const std::string n = std::to_string(k);
        LogUnlessStopped(m_x, "发送PID数据帧" + n + "....");
        const auto values = m_values.ReadGroupValues(k, m_x.guard.Token());
        if (!values) {
            return;
        }
        const std::vector<uint8_t> frame = link::BuildPidFrame(k, *values);
        const bool ok = !frame.empty() && SendFrameWithAck(m_x, frame, static_cast<int>(frame.size()), kPidAttempts);
        if (m_written) {
            m_x.guard.Unless([&] { m_written(k, ok, *values); });
        }
        if (!ok) {
            return;
        }
        LogUnlessStopped(m_x, "PID数据帧" + n + "发送成功！");
    }
    m_completed = !m_x.guard.Stopped();
}

void PidWriter::StartPidWrite()
{
    if (!m_port.IsOpen()) {
        return;
    }
    const auto ticket = m_gate.Claim(TransferKind::Pid);
    if (!ticket) {
        m_log.AppendLogLine(kFirmwareBusy);
        return;
    }
    // Told to stop first, the transfer it replaces no longer resets the event nor takes an acknowledgement:
    // it does both only under its stop guard. It may still be winding down, and its last frame may still be
    // on its way out.
    m_runner.Stop();
    m_state.AckEvent.Reset();
    m_runner.Start([this, ticket = *ticket, wait = m_ackWait](StopGuard& guard) {
        TPIDThread thread(AckExchange{m_port, m_state, m_log, guard, wait}, m_values, m_written);
        thread.Execute();
        m_gate.Release(ticket);
        if (thread.Completed() && m_wholeWritten) {
            m_wholeWritten();
        }
    });
}

}  // namespace telsoren::fcconfig
