#pragma once

#include <cstdint>
#include <span>

#include "link/link_sinks.h"
#include "link/pid_table.h"
#include "link/receive_options.h"
#include "link/telemetry_state.h"
#include "link/uplink_codes.h"

namespace telsoren::link {

// Where the standard messages' effects go. A null member means nobody listens to that effect.
struct StandardDecoderSinks {
    TextSender* sender = nullptr;
    LogSink* log = nullptr;
    CsvRowSink* csv = nullptr;
    BootInfoView* bootInfo = nullptr;
    AngleOffsetView* offsets = nullptr;
    PidTable* pids = nullptr;
};

// Decodes the standard uplink messages, codes 0x01 to 0xF0, into the link state and the sinks.
class StandardDecoder {
public:
    StandardDecoder(LinkState& state, StandardDecoderSinks sinks) : m_state(state), m_sinks(sinks) {}

    void SetSinks(StandardDecoderSinks sinks) { m_sinks = sinks; }

    // payload is the frame's L payload bytes, valid during the call only. A frame shorter than its
    // message's layout is ignored; a longer one is decoded from its first bytes.
    void DecodeStandardFrame(uint8_t code, std::span<const uint8_t> payload, const ReceiveOptions& options);

private:
    void DecodeStatus(std::span<const uint8_t> p, const ReceiveOptions& options);
    void DecodeSensors(std::span<const uint8_t> p, const ReceiveOptions& options);
    void DecodeReceiver(std::span<const uint8_t> p);
    void DecodeGps(std::span<const uint8_t> p, const ReceiveOptions& options);
    void DecodeVoltages(std::span<const uint8_t> p);
    void DecodeMotors(std::span<const uint8_t> p, const ReceiveOptions& options);
    void DecodePidGroup(uint8_t code, std::span<const uint8_t> p);
    void DecodeAngleOffsets(std::span<const uint8_t> p);
    void DecodeBootAndAck(std::span<const uint8_t> p);

    // Writes a CSV row when logging and the selected trigger position lies between first and last.
    void CsvTrigger(int selected, int first, int last);
    // Stages one point for channel (1..20), scaled by the channel's zoom when zoomed; the caller advances
    // the sample index once per frame.
    void Stage(int channel, double y, bool zoomed = true);

    LinkState& m_state;
    StandardDecoderSinks m_sinks;
};

}  // namespace telsoren::link
