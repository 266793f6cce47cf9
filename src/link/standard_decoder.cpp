/*
 * Turns the payload of each standard uplink frame into the shared link state: fields are read at
 * fixed offsets, scaled into the telemetry record and handed to whichever sinks are set.
 * DecodeStandardFrame picks a handler by code, and each handler first checks that the payload
 * holds its whole layout; a shorter payload changes nothing. The status and sensor handlers may
 * also write a CSV row. The status, sensor, GPS and motor handlers stage waveform points through
 * Stage and then advance the shared sample index once, so all channels of one frame share one x.
 * The boot and acknowledgement handler drives the BootLinkState handshake and publishes the
 * acknowledged checksum for waiting workers.
 */
#include "standard_decoder.h"

#include <bit>
#include <cstring>
#include <string>

#include "csv_trigger.h"
#include "wave_channels.h"

namespace telsoren::link {

namespace {

// Every multi-byte value on the link is big-endian.
int16_t I16(std::span<const uint8_t> p, size_t at)
{
    // Two bytes, high byte first, reinterpreted as signed: 0xFF 0x38 gives 0xFF38, which is -200.
    return static_cast<int16_t>(static_cast<uint16_t>((p[at] << 8) | p[at + 1]));
}

uint16_t U16(std::span<const uint8_t> p, size_t at) { return static_cast<uint16_t>((p[at] << 8) | p[at + 1]); }

int32_t I32(std::span<const uint8_t> p, size_t at)
{
    // Built in an unsigned value so that a top byte of 0x80 or more shifts without overflow, then
    // reinterpreted as signed.
    const uint32_t u = (uint32_t{p[at]} << 24) | (uint32_t{p[at + 1]} << 16) | (uint32_t{p[at + 2]} << 8) | p[at + 3];
    return static_cast<int32_t>(u);
}

// The four wire bytes are the float's bit pattern in big-endian order; bit_cast reinterprets them
// without converting the number.
float F32(std::span<const uint8_t> p, size_t at) { return std::bit_cast<float>(static_cast<uint32_t>(I32(p, at))); }

// The identification texts are converted byte by byte, each byte on its own: ASCII stays, a lone
// byte of the double-byte range has no character of its own and shows as '?', 0x80 is the euro sign.
void AppendSingleBytes(std::string& out, std::span<const uint8_t> bytes)
{
    for (const uint8_t b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if (b == 0x80) {
            // The output is UTF-8, so the euro sign takes these three bytes.
            out += "\xE2\x82\xAC";
        } else {
            out += '?';
        }
    }
}

// Minimum payload length of each message, in bytes; a longer payload is decoded from its first
// bytes.
constexpr size_t kStatusLength = 13;
constexpr size_t kSensorLength = 18;
constexpr size_t kReceiverLength = 20;
constexpr size_t kGpsLength = 22;
constexpr size_t kVoltageLength = 6;
constexpr size_t kMotorLength = 16;
// A PID group carries 9 values of two bytes; the last group carries only 6.
constexpr size_t kPidGroupLength = 18;
constexpr size_t kLastPidGroupLength = 12;
constexpr size_t kOffsetLength = 4;

}  // namespace

void StandardDecoder::DecodeStandardFrame(uint8_t code, std::span<const uint8_t> payload, const ReceiveOptions& options)
{
    // PID groups span a range of codes, so they are picked out before the switch on single codes.
    if (IsPidGroupCode(code)) {
        DecodePidGroup(code, payload);
        return;
    }
    switch (static_cast<UplinkCode>(code)) {
        case UplinkCode::Status:
            DecodeStatus(payload, options);
            break;
        case UplinkCode::Sensors:
            DecodeSensors(payload, options);
            break;
        case UplinkCode::Receiver:
            DecodeReceiver(payload);
            break;
        case UplinkCode::Gps:
            DecodeGps(payload, options);
            break;
        case UplinkCode::Voltages:
            DecodeVoltages(payload);
            break;
        case UplinkCode::Motors:
            DecodeMotors(payload, options);
            break;
        case UplinkCode::AngleOffsets:
            DecodeAngleOffsets(payload);
            break;
        case UplinkCode::BootAndAck:
            DecodeBootAndAck(payload);
            break;
        // A code with no handler is ignored.
        default:
            break;
    }
}

void StandardDecoder::DecodeStatus(std::span<const uint8_t> p, const ReceiveOptions& options)
{
    if (p.size() < kStatusLength) {
        return;
    }
    TelemetryState& t = m_state.telemetry;
    // Angles are hundredths of a degree: a wire value of -200 becomes -2.00.
    t.ANGLE_X = static_cast<float>(I16(p, 0) / 100.0);
    t.ANGLE_Y = static_cast<float>(I16(p, 2) / 100.0);
    t.ANGLE_Z = static_cast<float>(I16(p, 4) / 100.0);
    // Ultrasonic altitude is divided by 1000; the barometric one, a 32-bit value, is divided by
    // 100.
    t.ALT_CSB = static_cast<float>(I16(p, 6) / 1000.0);
    t.ALT_PRS = static_cast<float>(I32(p, 8) / 100.0);
    // An arm byte other than the two known values leaves FLY_ARMED as it was.
    if (p[12] == static_cast<uint8_t>(ArmByte::Armed)) {
        t.FLY_ARMED = true;
    } else if (p[12] == static_cast<uint8_t>(ArmByte::Disarmed)) {
        t.FLY_ARMED = false;
    }

    // The row is written after the fields are updated, so it holds this frame's values.
    CsvTrigger(options.csvTrigger, kCsvTriggerFirstAngle, kCsvTriggerLastAngle);

    if (options.flyWaveShow) {
        constexpr int first = FirstWaveChannel(UplinkCode::Status);
        Stage(first, t.ANGLE_X);
        Stage(first + 1, t.ANGLE_Y);
        Stage(first + 2, t.ANGLE_Z);
        Stage(first + 3, t.ALT_CSB);
        Stage(first + 4, t.ALT_PRS);
        // Advanced once after all five points, so they share one x; WaveIndex stops at its end
        // instead of wrapping.
        ++m_state.WaveSampleIndex;
    }
}

void StandardDecoder::DecodeSensors(std::span<const uint8_t> p, const ReceiveOptions& options)
{
    if (p.size() < kSensorLength) {
        return;
    }
    TelemetryState& t = m_state.telemetry;
    int32_t* const axes[9] = {&t.ACC_X,  &t.ACC_Y, &t.ACC_Z, &t.GYRO_X, &t.GYRO_Y,
                              &t.GYRO_Z, &t.MAG_X, &t.MAG_Y, &t.MAG_Z};
    // Nine signed 16-bit values at offsets 0, 2, and so on up to 16, widened into the int32
    // fields.
    for (size_t k = 0; k < 9; ++k) {
        *axes[k] = I16(p, 2 * k);
    }

    CsvTrigger(options.csvTrigger, kCsvTriggerFirstSensor, kCsvTriggerLastSensor);

    if (options.flyWaveShow) {
        for (int k = 0; k < 9; ++k) {
            Stage(FirstWaveChannel(UplinkCode::Sensors) + k, *axes[k]);
        }
        ++m_state.WaveSampleIndex;
    }
}

void StandardDecoder::DecodeReceiver(std::span<const uint8_t> p)
{
    if (p.size() < kReceiverLength) {
        return;
    }
    TelemetryState& t = m_state.telemetry;
    int32_t* const channels[10] = {&t.RC_THROT, &t.RC_YAW,  &t.RC_ROLL, &t.RC_PITCH, &t.RC_AUX1,
                                   &t.RC_AUX2,  &t.RC_AUX3, &t.RC_AUX4, &t.RC_AUX5,  &t.RC_AUX6};
    // Receiver channels are unsigned: 0x07 0xD0 reads as 2000.
    for (size_t k = 0; k < 10; ++k) {
        *channels[k] = U16(p, 2 * k);
    }
}

void StandardDecoder::DecodeGps(std::span<const uint8_t> p, const ReceiveOptions& options)
{
    if (p.size() < kGpsLength) {
        return;
    }
    T_Gps_Data& g = m_state.telemetry.Gps_Data;
    // Fixed point with seven decimals: 300000000 on the wire is 30.0 degrees.
    g.Latitude = I32(p, 0) / 10000000.0;
    g.Longitude = I32(p, 4) / 10000000.0;
    g.Alt = F32(p, 8);
    g.Spd = F32(p, 12);
    // Accuracies are hundredths: 250 gives 2.5.
    g.Hac = I16(p, 16) / 100.0;
    g.Vac = I16(p, 18) / 100.0;
    // The fix status comes before the satellite count on the wire.
    g.Sta = p[20];
    g.Svn = p[21];

    if (options.flyWaveShow) {
        constexpr int first = FirstWaveChannel(UplinkCode::Gps);
        // Only latitude and longitude are staged.
        Stage(first, g.Latitude);
        Stage(first + 1, g.Longitude);
        ++m_state.WaveSampleIndex;
    }
}

void StandardDecoder::DecodeVoltages(std::span<const uint8_t> p)
{
    if (p.size() < kVoltageLength) {
        return;
    }
    TelemetryState& t = m_state.telemetry;
    t.VOTAGE1 = static_cast<float>(U16(p, 0) / 100.0);
    t.VOTAGE2 = static_cast<float>(U16(p, 2) / 100.0);
    t.VOTAGE3 = static_cast<float>(U16(p, 4) / 100.0);
}

void StandardDecoder::DecodeMotors(std::span<const uint8_t> p, const ReceiveOptions& options)
{
    if (p.size() < kMotorLength) {
        return;
    }
    TelemetryState& t = m_state.telemetry;
    int32_t* const motors[8] = {&t.MOTO_PWM_1, &t.MOTO_PWM_2, &t.MOTO_PWM_3, &t.MOTO_PWM_4,
                                &t.MOTO_PWM_5, &t.MOTO_PWM_6, &t.MOTO_PWM_7, &t.MOTO_PWM_8};
    // All eight outputs are stored, but only the first four are staged below.
    for (size_t k = 0; k < 8; ++k) {
        *motors[k] = I16(p, 2 * k);
    }

    if (options.flyWaveShow) {
        // Motor outputs are drawn as they come: their channels have no zoom.
        for (int k = 0; k < 4; ++k) {
            Stage(FirstWaveChannel(UplinkCode::Motors) + k, *motors[k], false);
        }
        ++m_state.WaveSampleIndex;
    }
}

void StandardDecoder::DecodePidGroup(uint8_t code, std::span<const uint8_t> p)
{
    // Nine values for every group except the last, which has six.
    const size_t values = code == CodeByte(UplinkCode::LastPidGroup) ? kLastPidGroupLength / 2 : kPidGroupLength / 2;
    // Without a PID table there is nowhere to put the values, so the frame is dropped.
    if (p.size() < values * 2 || m_sinks.pids == nullptr) {
        return;
    }
    // Groups are 9 values apart: the group one code after FirstPidGroup fills values 9 to 17.
    const int first = (code - CodeByte(UplinkCode::FirstPidGroup)) * 9;
    // The FC echoes the unsigned 16-bit values it was sent; read as signed, 32768 to 65500 would come
    // back as 0 and the next write would replace the FC's value with it.
    for (size_t k = 0; k < values; ++k) {
        m_sinks.pids->SetValue(first + static_cast<int>(k), U16(p, 2 * k));
    }
}

void StandardDecoder::DecodeAngleOffsets(std::span<const uint8_t> p)
{
    if (p.size() < kOffsetLength || m_sinks.offsets == nullptr) {
        return;
    }
    // Thousandths: a wire value of 1500 becomes 1.5.
    m_sinks.offsets->SetAngleOffsets(I16(p, 0) / 1000.0, I16(p, 2) / 1000.0);
}

void StandardDecoder::DecodeBootAndAck(std::span<const uint8_t> p)
{
    // The first byte tells an acknowledgement from a boot step.
    if (p.empty()) {
        return;
    }
    if (p[0] == static_cast<uint8_t>(BootAckKind::Ack)) {
        // An acknowledgement needs the kind byte and a 16-bit checksum.
        if (p.size() < 3) {
            return;
        }
        // The value first, then the event: a woken worker must read the new value.
        m_state.AckChecksum.store(U16(p, 1));
        m_state.AckEvent.Set();
        return;
    }
    if (p[0] != static_cast<uint8_t>(BootAckKind::Boot) || p.size() < 2) {
        return;
    }
    const int32_t link = m_state.BootLinkState.load();
    // The hello is answered only while the link is Calling; a hello at any other time gets no
    // answer.
    if (p[1] == static_cast<uint8_t>(BootStep::Hello) && link == static_cast<int32_t>(BootLink::Calling)) {
        // Moving to Answered first means the hello is answered once per link attempt.
        m_state.BootLinkState.store(static_cast<int32_t>(BootLink::Answered));
        // Sent in hex mode through the sink's SendText, so the answer goes out as the bytes the
        // hex text spells.
        const bool sent = m_sinks.sender != nullptr && m_sinks.sender->SendText("BBBBBBBBBBBBBBBBBBBB", true);
        // A failed answer has closed the port and logged why; claiming success would mislead.
        if (sent && m_sinks.log != nullptr) {
            m_sinks.log->AppendLogLine("连接飞控成功!!!");
        }
        return;
    }
    // Board and boot information are taken only once the hello has been answered.
    if (link != static_cast<int32_t>(BootLink::Answered)) {
        return;
    }
    // The kind and step bytes, then 12 text bytes.
    if (p[1] == static_cast<uint8_t>(BootStep::BoardInfo) && p.size() >= 14) {
        std::string caption = "硬件信息：";
        AppendSingleBytes(caption, p.subspan(2, 12));
        if (m_sinks.bootInfo != nullptr) {
            m_sinks.bootInfo->SetBoardInfo(caption);
        }
        if (m_sinks.log != nullptr) {
            m_sinks.log->AppendLogLine(caption);
        }
    } else if (p[1] == static_cast<uint8_t>(BootStep::BootInfo) && p.size() >= 12) {
        std::string caption = "BOOT信息：";
        AppendSingleBytes(caption, p.subspan(2, 10));
        if (m_sinks.bootInfo != nullptr) {
            m_sinks.bootInfo->SetBootInfo(caption);
        }
        if (m_sinks.log != nullptr) {
            m_sinks.log->AppendLogLine(caption);
        }
    }
}

void StandardDecoder::CsvTrigger(int selected, int first, int last)
{
    if (!m_state.telemetry.CSV_WRITE_ENABLE || m_sinks.csv == nullptr) {
        return;
    }
    // A row is written only for the message whose range holds the selected trigger position, so a
    // single message type drives the rows.
    if (selected >= first && selected <= last) {
        m_sinks.csv->WriteDataToCSV();
    }
}

void StandardDecoder::Stage(int channel, double y, bool zoomed)
{
    // An index at its end has no x left to give; the recorder logs the stop.
    if (m_state.WaveSampleIndex.AtEnd()) {
        return;
    }
    // Channels count from 1: channel 3 fills element 2.
    const auto k = static_cast<size_t>(channel - 1);
    // The x is the index before the caller's increment, the same for every point of the frame.
    m_state.WavePendingX[k] = m_state.WaveSampleIndex;
    // With a zoom of 2, a roll of -2.00 is staged as -4.0.
    m_state.WavePendingY[k] = static_cast<float>(zoomed ? y * m_state.WaveZoom[k] : y);
    // Tells the flush after the frame that at least one slot holds a point.
    m_state.WavePending = true;
}

}  // namespace telsoren::link
