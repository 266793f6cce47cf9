/*
 * Builds the boot loader's command and block frames and runs one firmware write on a runner
 * thread. The write sends sync commands, then an erase that must be answered with kEraseDone, then
 * each block with its CRC until its checksum comes back, then the end command. Answers arrive
 * through the shared LinkState's AckEvent and AckChecksum, and WaitForAck resets the event after
 * each answer. Every log line, window call and event reset passes through the StopGuard, so a
 * write that StartFirmwareWrite supersedes goes silent. The TransferGate ticket keeps a firmware
 * write and a PID write from running together.
 */
#include "fcconfig/firmware_update.h"

#include <algorithm>
#include <string>

#include "link/crc16_arc.h"
#include "link/downlink_frames.h"

namespace telsoren::fcconfig {

namespace {

constexpr char kNoImage[] = "未载入固件，请先载入固件！";
constexpr char kPidBusy[] = "PID写入进行中，请在写入结束后再升级固件！";
constexpr char kCommFailed[] = "通信出错，请重试！";

using Clock = std::chrono::steady_clock;

std::chrono::microseconds Since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

}  // namespace

std::array<uint8_t, 6> BuildBootCommand(BootCommand command)
{
    const auto code = static_cast<uint8_t>(command);
    // For Erase, the code byte 0xA0 goes out twice after the fixed header, the 0x02 byte and the
    // Boot code.
    return {link::kDownlinkHeader0, link::kDownlinkHeader1, link::CodeByte(link::DownlinkCode::Boot), 0x02, code, code};
}

std::vector<uint8_t> BuildBlockFrame(uint16_t index, std::span<const uint8_t> data)
{
    const auto length = static_cast<uint16_t>(data.size());
    // Index and length are big-endian: block 3 with 1024 bytes gives 00 03, then 04 00.
    const uint8_t header[kBlockHeaderSize] = {link::kDownlinkHeader0,
                                              link::kDownlinkHeader1,
                                              link::CodeByte(link::DownlinkCode::FirmwareBlock),
                                              static_cast<uint8_t>(index >> 8),
                                              static_cast<uint8_t>(index & 0xFF),
                                              static_cast<uint8_t>(length >> 8),
                                              static_cast<uint8_t>(length & 0xFF)};
    std::vector<uint8_t> frame(kBlockHeaderSize + data.size());
    std::copy(std::begin(header), std::end(header), frame.begin());
    std::copy(data.begin(), data.end(), frame.begin() + kBlockHeaderSize);
    return frame;
}

// Rounds up: 2500 bytes give 3 blocks of 1024, 1024 and 452 bytes; 0 bytes give 0 blocks.
size_t BlockCount(size_t imageSize) { return (imageSize + kBlockSize - 1) / kBlockSize; }

void TBinUpdataThread::Log(std::string_view line)
{
    m_guard.Unless([&] { m_log.AppendLogLine(line); });
}

void TBinUpdataThread::Send(std::span<const uint8_t> bytes)
{
    if (!m_guard.Stopped()) {
        m_port.SendBytes(bytes);
    }
}

TBinUpdataThread::Wait TBinUpdataThread::WaitForAck(std::chrono::milliseconds timeout)
{
    const bool set = m_state.AckEvent.Wait(timeout, m_guard.Token());
    // A stop wins over a set event, so a superseded write never takes the answer as its own.
    if (m_guard.Stopped()) {
        return Wait::Stopped;
    }
    if (!set) {
        return Wait::Timeout;
    }
    // Under the guard, so that a stop that comes after the check above still keeps this reset from the event
    // of the write that replaced this one.
    if (!m_guard.Unless([&] { m_state.AckEvent.Reset(); })) {
        return Wait::Stopped;
    }
    return Wait::Answered;
}

void TBinUpdataThread::Execute()
{
    const std::vector<uint8_t>& image = *m_image;
    const size_t blocks = BlockCount(image.size());

    Log("发送同步命令。。。");
    for (int i = 0; i < kSyncCommands; ++i) {
        Send(BuildBootCommand(BootCommand::Sync));
    }
    Log("固件升级开始，发送擦除命令。。。");
    // Cleared first so that a checksum left from earlier cannot pass as kEraseDone.
    m_state.AckChecksum.store(0);
    Send(BuildBootCommand(BootCommand::Erase));
    switch (WaitForAck(m_timings.eraseWait)) {
        case Wait::Stopped:
            return;
        case Wait::Timeout:
            Log("通信出错，请重试！【未收到应答】");
            return;
        case Wait::Answered:
            break;
    }
    if (m_state.AckChecksum.load() != kEraseDone) {
        Log("应答出错，请重试！！！");
        return;
    }
    Log("芯片擦除成功，开始传输固件。。。");

    size_t i = 0;
    int failures = 0;
    // i moves on only after a good answer; failures counts the consecutive bad tries of the
    // current block.
    while (i < blocks) {
        const size_t at = i * kBlockSize;
        const size_t n = std::min(kBlockSize, image.size() - at);
        const std::vector<uint8_t> frame = BuildBlockFrame(static_cast<uint16_t>(i), std::span(image).subspan(at, n));
        // The CRC covers the whole frame, header included, and goes out big-endian in a second
        // write.
        const uint16_t crc = link::Crc16Arc(frame);
        const uint8_t crcBytes[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF)};
        const auto start = Clock::now();
        Send(frame);
        Send(crcBytes);
        // Separates the time spent writing from the time spent waiting for the answer, for
        // BlockTimed.
        const auto written = Clock::now();
        const Wait wait = WaitForAck(m_timings.blockWait);
        if (wait == Wait::Stopped) {
            return;
        }
        const std::string number = std::to_string(i);
        bool good = false;
        if (wait == Wait::Timeout) {
            // Shows the failure count before this one is added, so the first timeout shows 0.
            Log("通信出错，请重试！【未收到校验-重试" + std::to_string(failures) + "】");
        } else if (m_state.AckChecksum.load() == crc) {
            Log("第" + number + "帧发送成功！");
            good = true;
        } else {
            Log("第" + number + "帧校验失败！");
        }
        if (good) {
            const auto total = Since(start);
            m_view.BlockTimed(i, total, total - std::chrono::duration_cast<std::chrono::microseconds>(written - start));
            ++i;
            failures = 0;
            // Percent after block i is done: with 3 blocks it goes 33, 66, 100.
            const int percent = static_cast<int>(i * 100 / blocks);
            m_guard.Unless([&] { m_view.SetProgress(percent); });
            continue;
        }
        // kBlockAttempts consecutive failures of one block, of any kind, end the write; a good
        // block starts the count again.
        if (++failures >= kBlockAttempts) {
            Log(kCommFailed);
            m_guard.Unless([&] { m_view.ShowMessage(kCommFailed); });
            return;
        }
    }
    // Sent only once every block is acknowledged; progress then returns to 0 alongside the success
    // message.
    Send(BuildBootCommand(BootCommand::End));
    Log("【固件升级成功！！！】");
    m_guard.Unless([&] {
        m_view.SetProgress(0);
        m_view.ShowMessage("固件升级成功！！！");
    });
}

void FirmwareWriter::StartFirmwareWrite(std::shared_ptr<const std::vector<uint8_t>> image)
{
    if (!m_port.IsOpen()) {
        return;
    }
    // Without an image the boot loader would be erased and then told that all went well.
    if (image == nullptr || image->empty()) {
        m_log.AppendLogLine(kNoImage);
        return;
    }
    // Refused while a PID write holds the gate; the thread gives the ticket back after Execute
    // returns, whichever way it ended.
    const auto ticket = m_gate.Claim(TransferKind::Firmware);
    if (!ticket) {
        m_log.AppendLogLine(kPidBusy);
        return;
    }
    // The old write is stopped before the event is reset, so an answer still pending from before
    // cannot count as this write's first.
    m_runner.Stop();
    m_state.AckEvent.Reset();
    // Timings are copied in, so SetTimings affects only later writes; the thread keeps a share of
    // the image for its whole run.
    m_runner.Start([this, ticket = *ticket, image = std::move(image), timings = m_timings](StopGuard& guard) {
        TBinUpdataThread thread(m_port, m_state, m_log, m_view, guard, image, timings);
        thread.Execute();
        m_gate.Release(ticket);
    });
}

}  // namespace telsoren::fcconfig
