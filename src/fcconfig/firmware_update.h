#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "fcconfig/stop_guard.h"
#include "fcconfig/transfer_gate.h"
#include "fcconfig/transfer_port.h"
#include "fcconfig/transfer_runner.h"
#include "link/link_sinks.h"
#include "link/telemetry_state.h"

namespace telsoren::fcconfig {

inline constexpr size_t kBlockSize = 1024;
inline constexpr int kBlockAttempts = 6;
// Block numbers go out as 16 bits: from this many blocks on they would repeat and overwrite.
inline constexpr size_t kMaxBlocks = 65536;
inline constexpr size_t kBlockHeaderSize = 7;
inline constexpr int kSyncCommands = 3;
inline constexpr std::chrono::milliseconds kEraseWait{5000};
inline constexpr std::chrono::milliseconds kBlockWait{1000};

enum class BootCommand : uint8_t { Sync = 0x88, Erase = 0xA0, End = 0xAA };
inline constexpr uint16_t kEraseDone = 0xA0A0;

// The boot loader's command: AA AF F0 02 code code, no checksum.
std::array<uint8_t, 6> BuildBootCommand(BootCommand command);
// AA AF FA index(2) length(2) data; the CRC goes in a write of its own.
std::vector<uint8_t> BuildBlockFrame(uint16_t index, std::span<const uint8_t> data);
size_t BlockCount(size_t imageSize);

// The firmware window as the updater reaches it from its thread; the calls reach the window in order
// with the log lines.
class FirmwareView {
public:
    virtual ~FirmwareView() = default;
    virtual void SetProgress(int percent) = 0;
    virtual void ShowMessage(std::string_view text) = 0;
    // How long the block took from its first byte written to its acknowledgement, and how much of that
    // was spent waiting after the last byte had gone. For measurements; the window ignores it.
    virtual void BlockTimed(size_t /*index*/, std::chrono::microseconds /*total*/, std::chrono::microseconds /*wait*/)
    {
    }
};

struct FirmwareTimings {
    std::chrono::milliseconds eraseWait = kEraseWait;
    std::chrono::milliseconds blockWait = kBlockWait;
};

// The body of one firmware write: sync, erase, the blocks, end.
// Names fixed by the system: TBinUpdataThread (spelt so), Execute.
class TBinUpdataThread {
public:
    TBinUpdataThread(TransferPort& port, link::LinkState& state, link::LogSink& log, FirmwareView& view,
                     StopGuard& guard, std::shared_ptr<const std::vector<uint8_t>> image, FirmwareTimings timings)
        : m_port(port),
          m_state(state),
          m_log(log),
          m_view(view),
          m_guard(guard),
          m_image(std::move(image)),
          m_timings(timings)
    {
    }
    void Execute();

private:
    enum class Wait { Stopped, Timeout, Answered };
    Wait WaitForAck(std::chrono::milliseconds timeout);
    void Log(std::string_view line);
    void Send(std::span<const uint8_t> bytes);

    TransferPort& m_port;
    link::LinkState& m_state;
    link::LogSink& m_log;
    FirmwareView& m_view;
    StopGuard& m_guard;
    std::shared_ptr<const std::vector<uint8_t>> m_image;
    FirmwareTimings m_timings;
};

// Starts and supersedes firmware writes (the firmware window's "写入固件").
class FirmwareWriter {
public:
    FirmwareWriter(TransferPort& port, link::LinkState& state, link::LogSink& log, FirmwareView& view,
                   TransferGate& gate)
        : m_port(port), m_state(state), m_log(log), m_view(view), m_gate(gate)
    {
    }

    // Nothing happens while the port is closed. An empty image sends nothing and logs one line, and a
    // PID write in progress refuses it with one line. A firmware write in progress is told to stop first:
    // from then on it neither logs, nor reaches the window, nor resets AckEvent, though the write it was
    // making may still go out while its thread winds down.
    void StartFirmwareWrite(std::shared_ptr<const std::vector<uint8_t>> image);
    bool Running() const { return m_runner.Running(); }
    bool AnyThreadAlive() const { return m_runner.AnyThreadAlive(); }
    void SetTimings(FirmwareTimings timings) { m_timings = timings; }

private:
    TransferPort& m_port;
    link::LinkState& m_state;
    link::LogSink& m_log;
    FirmwareView& m_view;
    TransferGate& m_gate;
    FirmwareTimings m_timings;
    TransferRunner m_runner;  ///< last: its threads end before the rest goes
};

}  // namespace telsoren::fcconfig
