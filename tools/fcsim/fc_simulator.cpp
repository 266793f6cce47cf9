/*
 * Simulates the flight controller's serial side: Advance writes telemetry on a schedule for each
 * kind, and OnDownlink feeds the PC's bytes to the parser, whose callbacks land back in this
 * class. In the normal mode those callbacks log calibrations, answer read requests with the PID
 * frames, store RC sticks and PID gains, and acknowledge PID writes. In the boot loader mode
 * telemetry stops and the callbacks go to the BootLoader, whose output is this class again. Each
 * acknowledgement goes through SendAck, which applies the configured faults, and late ones wait in
 * m_delayed until Advance releases them.
 */
#include "fcsim/fc_simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fcsim/telemetry_model.h"

namespace telsoren::fcsim {

namespace {

// Returns null for an unknown code, and the caller then logs the raw code instead.
const char* CalibrationName(uint8_t code)
{
    switch (code) {
        case 0x01:
            return "accelerometer";
        case 0x02:
            return "gyroscope";
        case 0x04:
            return "compass";
        case 0x05:
            return "barometer zero";
        default:
            return nullptr;
    }
}

// Gains in each PID frame: three controllers of P, I, D, the last frame only two.
int GainsInGroup(int group) { return group == 6 ? 6 : 9; }

}  // namespace

// The initializers read m_config, which works only because m_config is declared first. A negative
// vibration setting picks the mode's own scale: 1.0 in the loop mode and kSineVibration (0.15) in
// the sine mode. The vibration is seeded with seed + 1 so that its draws stay apart from those of
// the fault generator.
FcSimulator::FcSimulator(SimConfig config)
    : m_config(std::move(config)),
      m_parser(*this),
      m_vibration(m_config.seed + 1, m_config.vibration >= 0                     ? m_config.vibration
                                     : m_config.flightModel == FlightModel::Loop ? 1.0
                                                                                 : kSineVibration),
      m_random(m_config.seed),
      m_gains(DefaultGains())
{
    if (m_config.flightModel == FlightModel::Loop) {
        m_loop = std::make_unique<FlightLoop>(m_config.seed);
        FlightLoop::ApplyDefaultGains(m_gains);
    }
    if (m_config.bootLoader) {
        // The boot loader talks back through this object, so its acknowledgements take the same
        // faults as the application's.
        m_bootLoader = std::make_unique<BootLoader>(static_cast<BootLoaderOutput&>(*this), m_config.imagePath);
    }
    // The built-in kinds come first with user index -1; each user frame carries its position in
    // userFrames, which EmitTelemetry uses to find its layout.
    const RateConfig& r = m_config.rates;
    AddStream(kStatusCode, r.status, -1);
    AddStream(kSensorsCode, r.sensors, -1);
    AddStream(kReceiverCode, r.receiver, -1);
    AddStream(kGpsCode, r.gps, -1);
    AddStream(kVoltagesCode, r.voltages, -1);
    AddStream(kMotorsCode, r.motors, -1);
    for (size_t i = 0; i < m_config.userFrames.size(); ++i) {
        AddStream(m_config.userFrames[i].code, m_config.userFrames[i].rateHz, static_cast<int>(i));
    }
}

FcSimulator::~FcSimulator() = default;

std::array<uint16_t, FcSimulator::kPidGains> FcSimulator::DefaultGains()
{
    std::array<uint16_t, kPidGains> g{};
    // The first 15 gains are fixed, and the loop fills the other 36 in triples (k*10, k, k*5); for
    // example, k = 12 starts at offset 48, gives 120, 12 and 60, and ends at 51.
    const uint16_t head[] = {150, 2, 100, 150, 2, 100, 300, 10, 0, 500, 20, 300, 120, 5, 50};
    std::copy(std::begin(head), std::end(head), g.begin());
    for (int k = 1; k <= 12; ++k) {
        const size_t at = 15 + static_cast<size_t>(k - 1) * 3;
        g[at] = static_cast<uint16_t>(k * 10);
        g[at + 1] = static_cast<uint16_t>(k);
        g[at + 2] = static_cast<uint16_t>(k * 5);
    }
    return g;
}

void FcSimulator::SetGains(const std::array<uint16_t, kPidGains>& gains)
{
    m_gains = gains;
    // The loop flies these gains, so it has to see every change.
    if (m_loop) {
        m_loop->SetGains(m_gains);
    }
}

double FcSimulator::VibrationThrottle(double t) const
{
    if (m_loop) {
        return m_loop->Throttle();
    }
    // In the sine mode this is -1 while disarmed; otherwise channel 0, which runs from 1000 to
    // 2000, is scaled to 0..1, so 1500 gives 0.5.
    if (!TelemetryModel::ArmedAt(t)) {
        return -1;
    }
    return (TelemetryModel::Receiver(t).channels[0] - 1000.0) / 1000.0;
}

SensorSample FcSimulator::WithVibration(SensorSample sample, double t)
{
    // Values 0..2 are the accelerometer and 3..5 the gyroscope. Each is offset by the scaled
    // vibration, rounded, and clamped to the int16 range, so a large shake saturates instead of
    // wrapping.
    const VibrationSample v = m_vibration.At(t, VibrationThrottle(t));
    for (size_t k = 0; k < 3; ++k) {
        sample.values[k] = static_cast<int16_t>(
            std::clamp(std::round(sample.values[k] + v.accel[k] * TelemetryModel::kOneG), -32768.0, 32767.0));
        sample.values[k + 3] = static_cast<int16_t>(
            std::clamp(std::round(sample.values[k + 3] + v.gyro[k] * TelemetryModel::kGyroScale), -32768.0, 32767.0));
    }
    return sample;
}

void FcSimulator::EmitLoopTelemetry(Stream& stream, double t, std::vector<uint8_t>& payload)
{
    // The loop is stepped to the frame's scheduled time before its state is read.
    m_loop->AdvanceTo(t);
    const AxisState& roll = m_loop->Axis(LoopAxis::Roll);
    const AxisState& pitch = m_loop->Axis(LoopAxis::Pitch);
    const AxisState& yaw = m_loop->Axis(LoopAxis::Yaw);
    TelemetryModel::Attitude a;
    a.roll = roll.angle;
    a.pitch = pitch.angle;
    a.yaw = yaw.angle;
    a.rollRate = roll.gyro;
    a.pitchRate = pitch.gyro;
    a.yawRate = yaw.gyro;
    auto wire = [](double v, double lo, double hi) { return std::clamp(std::round(v), lo, hi); };
    switch (stream.code) {
        case kStatusCode: {
            StatusSample status = TelemetryModel::Status(t);
            // Angles go out in hundredths of a degree, clamped to int16.
            status.angleX = static_cast<int16_t>(wire(a.roll * 100, -32768, 32767));
            status.angleY = static_cast<int16_t>(wire(a.pitch * 100, -32768, 32767));
            status.angleZ = static_cast<int16_t>(wire(a.yaw * 100, -32768, 32767));
            status.armed = kArmed;
            payload = StatusPayload(status);
            break;
        }
        case kSensorsCode:
            payload = SensorPayload(WithVibration(TelemetryModel::SensorsFor(a), t));
            break;
        case kReceiverCode: {
            ReceiverSample rc = TelemetryModel::Receiver(t);
            const auto sticks = m_loop->Sticks();
            // Throttle 0..1 maps to 1000..2000 and each stick to 1500 ± 500, both clamped to
            // 1000..2000; channel 4 is held at 2000.
            rc.channels[0] = static_cast<uint16_t>(wire(1000 + 1000 * m_loop->Throttle(), 1000, 2000));
            rc.channels[1] = static_cast<uint16_t>(wire(1500 + 500 * sticks[2], 1000, 2000));
            rc.channels[2] = static_cast<uint16_t>(wire(1500 + 500 * sticks[0], 1000, 2000));
            rc.channels[3] = static_cast<uint16_t>(wire(1500 + 500 * sticks[1], 1000, 2000));
            rc.channels[4] = 2000;
            payload = ReceiverPayload(rc);
            break;
        }
        case kMotorsCode: {
            // Quad X mix of the loops' commands on the throttle.
            MotorSample m;
            // Commands are scaled by 200 around throttle × 1000. With throttle 0.5, a roll command
            // of 0.1 and zero pitch and yaw, motors 0 and 3 get 480 and motors 1 and 2 get 520;
            // each result is clamped to 0..1000.
            const double base = 1000 * m_loop->Throttle();
            const double r = 200 * roll.command;
            const double p = 200 * pitch.command;
            const double y = 200 * yaw.command;
            const double mix[4] = {base - r + p - y, base + r + p + y, base + r - p - y, base - r - p + y};
            for (size_t k = 0; k < 4; ++k) {
                m.values[k] = static_cast<int16_t>(wire(mix[k], 0, 1000));
            }
            payload = MotorPayload(m);
            break;
        }
        default: {
            // In the loop mode, user frames draw on these twelve signals.
            const std::array<double, kLoopSignalCount> signals = {
                roll.angleSetpoint,  roll.rateSetpoint,  roll.gyro,  roll.angle,
                pitch.angleSetpoint, pitch.rateSetpoint, pitch.gyro, pitch.angle,
                yaw.rateSetpoint,    yaw.gyro,           yaw.angle,  1000 * m_loop->Throttle(),
            };
            AppendUserPayload(payload, m_config.userFrames[static_cast<size_t>(stream.userIndex)], t, stream.count,
                              signals);
            break;
        }
    }
}

void FcSimulator::AddStream(uint8_t code, double rateHz, int userIndex)
{
    // The !(rate > 0) test drops zero, negative and NaN rates. The period is rounded to the
    // nearest microsecond and is at least 1, so 250 Hz gives 4000 and 3 Hz gives 333333.
    const double rate = rateHz * m_config.rates.factor;
    if (!(rate > 0)) {
        return;
    }
    Stream s;
    s.code = code;
    s.periodMicros = std::max<int64_t>(1, static_cast<int64_t>(1e6 / rate + 0.5));
    s.userIndex = userIndex;
    m_streams.push_back(s);
}

void FcSimulator::Start(int64_t nowMicros)
{
    m_origin = nowMicros;
    m_now = nowMicros;
    // Spread the kinds over their first period, so they do not all land in the same tick.
    for (size_t i = 0; i < m_streams.size(); ++i) {
        // Stream i starts at i/N of its own period. With seven streams, the second one, sensors at
        // 4000 µs, first fires at 4000 × 1 / 7 = 571 µs.
        m_streams[i].nextMicros =
            nowMicros + m_streams[i].periodMicros * static_cast<int64_t>(i) / static_cast<int64_t>(m_streams.size());
    }
}

bool FcSimulator::Chance(double p)
{
    // Probabilities of 0 and 1 skip the draw, so a fault left at 0 consumes no random numbers and
    // does not shift the other faults' sequence.
    if (p <= 0) {
        return false;
    }
    if (p >= 1) {
        return true;
    }
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < p;
}

void FcSimulator::Advance(int64_t nowMicros, std::vector<uint8_t>& out, bool sendTelemetry)
{
    m_now = nowMicros;
    const size_t before = out.size();
    // Held-back acknowledgements go out first, in the order they were queued, once their time has
    // come.
    if (!m_delayed.empty()) {
        for (auto it = m_delayed.begin(); it != m_delayed.end();) {
            if (it->dueMicros <= nowMicros) {
                out.insert(out.end(), it->bytes.begin(), it->bytes.end());
                it = m_delayed.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The boot loader sends no telemetry; only delayed answers go out, and they are counted.
    if (m_bootLoader) {
        m_stats.bytesSent += out.size() - before;
        return;
    }
    // Each pass takes the most overdue stream, the earlier one in order on a tie, and moves it one
    // period on. A late call therefore catches up every missed frame in time order.
    for (;;) {
        Stream* next = nullptr;
        for (Stream& s : m_streams) {
            if (s.nextMicros <= nowMicros && (!next || s.nextMicros < next->nextMicros)) {
                next = &s;
            }
        }
        if (!next) {
            break;
        }
        if (sendTelemetry) {
            EmitTelemetry(*next, out);
        } else {
            // Skipped frames still advance the count and the schedule, so the curves stay where
            // they would have been.
            ++m_stats.framesSkipped[next->code];
        }
        ++next->count;
        next->nextMicros += next->periodMicros;
    }
    m_stats.bytesSent += out.size() - before;
}

void FcSimulator::EmitTelemetry(Stream& stream, std::vector<uint8_t>& out)
{
    // Values follow the schedule, not the moment of writing, so a late tick does not bend the curves.
    const double t = (stream.nextMicros - m_origin) / 1e6;
    if (Chance(m_config.faults.noise)) {
        // Drawing 0..254 and shifting every value from 0xAA up by one covers every byte except
        // 0xAA.
        const int n = std::uniform_int_distribution<int>(1, 4)(m_random);
        for (int i = 0; i < n; ++i) {
            // Never 0xAA, so noise costs the reader a skipped byte but never a frame.
            int v = std::uniform_int_distribution<int>(0, 254)(m_random);
            out.push_back(static_cast<uint8_t>(v >= 0xAA ? v + 1 : v));
        }
        m_stats.noiseBytes += static_cast<uint64_t>(n);
    }
    std::vector<uint8_t> payload;
    const bool flown = m_loop && stream.code != kGpsCode && stream.code != kVoltagesCode;
    // Code 0 selects the loop path: in the loop mode everything except GPS and voltages is built
    // from the flown state.
    switch (flown ? uint8_t(0) : stream.code) {
        case 0:
            // What the loop flies, it reports: attitude, sensors, sticks, motors and the user frames.
            EmitLoopTelemetry(stream, t, payload);
            break;
        case kStatusCode: {
            StatusSample status = TelemetryModel::Status(t);
            if (m_config.rollStepMs > 0) {
                // Example: with 500 ms steps at t = 1.2 s, step is 2, which is even, so roll holds
                // kRollStepLow.
                const auto step = static_cast<int64_t>(t * 1000.0 / m_config.rollStepMs);
                status.angleX = step % 2 == 0 ? kRollStepLow : kRollStepHigh;
            }
            payload = StatusPayload(status);
            break;
        }
        case kSensorsCode:
            payload = SensorPayload(WithVibration(TelemetryModel::Sensors(t), t));
            break;
        case kReceiverCode:
            payload = ReceiverPayload(TelemetryModel::Receiver(t));
            break;
        case kGpsCode:
            payload = GpsPayload(TelemetryModel::Gps(t));
            break;
        case kVoltagesCode:
            payload = VoltagePayload(TelemetryModel::Voltages(t));
            break;
        case kMotorsCode:
            payload = MotorPayload(TelemetryModel::Motors(t));
            break;
        default:
            AppendUserPayload(payload, m_config.userFrames[static_cast<size_t>(stream.userIndex)], t, stream.count);
            break;
    }
    const size_t start = out.size();
    AppendUplinkFrame(out, stream.code, payload);
    if (Chance(m_config.faults.badSum)) {
        // Raises the trailing sum byte by one, wrapping at 0xFF.
        out.back() = static_cast<uint8_t>(out.back() + 1);
        ++m_stats.badSumsSent[stream.code];
    }
    ++m_stats.framesSent[stream.code];
    if (m_observer) {
        // The observer sees only this frame, starting after any noise bytes.
        m_observer(std::span(out).subspan(start));
    }
}

void FcSimulator::EmitFrame(std::vector<uint8_t>& out, uint8_t code, std::span<const uint8_t> payload)
{
    // Answers go out without the telemetry faults and without the observer.
    AppendUplinkFrame(out, code, payload);
    ++m_stats.framesSent[code];
}

void FcSimulator::OnDownlink(std::span<const uint8_t> bytes, int64_t nowMicros, std::vector<uint8_t>& out)
{
    m_now = nowMicros;
    // Callbacks reached from Feed append their answers through m_out, so it has to point at out
    // for the whole parse; it is cleared afterwards.
    m_out = &out;
    const size_t before = out.size();
    m_stats.bytesReceived += bytes.size();
    m_parser.Feed(bytes);
    m_stats.bytesSent += out.size() - before;
    m_out = nullptr;
}

void FcSimulator::Log(std::string_view line)
{
    if (m_logger) {
        m_logger(line);
    }
}

void FcSimulator::SendReadReply()
{
    size_t at = 0;
    // The group offsets are 0, 9, 18, 27, 36 and 45, and the last group's six gains end at 51,
    // which is kPidGains.
    for (int group = 1; group <= 6; ++group) {
        const int n = GainsInGroup(group);
        const auto payload = PidPayload(std::span(m_gains).subspan(at, static_cast<size_t>(n)));
        EmitFrame(*m_out, static_cast<uint8_t>(kFirstPidCode + group - 1), payload);
        at += static_cast<size_t>(n);
    }
}

void FcSimulator::OnStandardFrame(uint8_t code, std::span<const uint8_t> payload, uint8_t sum)
{
    ++m_stats.framesReceived[code];
    char line[128];
    // In the boot loader, a standard frame is only logged and passed to the boot loader as another
    // byte.
    if (m_bootLoader) {
        std::snprintf(line, sizeof line, "boot loader: frame 0x%02X ignored", code);
        Log(line);
        m_bootLoader->OnOtherByte();
        return;
    }
    if (code == 0x01 && payload.size() == 1) {
        ++m_stats.calibrations;
        const char* name = CalibrationName(payload[0]);
        if (name) {
            std::snprintf(line, sizeof line, "calibration: %s (0x%02X)", name, payload[0]);
        } else {
            std::snprintf(line, sizeof line, "calibration: unknown code 0x%02X", payload[0]);
        }
        Log(line);
        return;
    }
    if (code == 0x02 && payload.size() == 1) {
        ++m_stats.readRequests;
        if (payload[0] != 0x01) {
            std::snprintf(line, sizeof line, "read request: unknown code 0x%02X", payload[0]);
            Log(line);
            return;
        }
        // When muted, the request is still counted but nothing is answered.
        if (m_config.faults.mute) {
            ++m_stats.repliesMuted;
            Log("read request: muted, not answered");
            return;
        }
        SendReadReply();
        Log("read request: PID frames 0x10 to 0x15 sent");
        return;
    }
    if (code == 0x03 && payload.size() == 20) {
        ++m_stats.rcFrames;
        if (m_recordRcTimes) {
            m_rcTimes.push_back(m_now);
        }
        for (size_t i = 0; i < m_lastRc.channels.size(); ++i) {
            // Each channel is a big-endian byte pair.
            m_lastRc.channels[i] = static_cast<uint16_t>((payload[2 * i] << 8) | payload[2 * i + 1]);
        }
        if (m_loop) {
            m_loop->SetSticks(m_lastRc.channels, ElapsedSeconds(m_now));
        }
        return;
    }
    if (code >= kFirstPidCode && code < kFirstPidCode + 6) {
        const int group = code - kFirstPidCode + 1;
        const size_t n = static_cast<size_t>(GainsInGroup(group));
        if (payload.size() != n * 2) {
            std::snprintf(line, sizeof line, "PID frame 0x%02X with %zu payload bytes ignored", code, payload.size());
            Log(line);
            return;
        }
        // Only group 6 is short, so every group starts at (group − 1) × 9.
        const size_t at = static_cast<size_t>(group - 1) * 9;
        for (size_t i = 0; i < n; ++i) {
            m_gains[at + i] = static_cast<uint16_t>((payload[2 * i] << 8) | payload[2 * i + 1]);
        }
        if (m_loop) {
            m_loop->SetGains(m_gains);
        }
        ++m_stats.pidFramesStored;
        std::snprintf(line, sizeof line, "PID group %d stored, ack %02X", group, sum);
        Log(line);
        // The acknowledgement value is the frame's own 8-bit sum, so its high byte is 0 unless
        // ackHigh sets it.
        SendAck(sum);
        return;
    }
    std::snprintf(line, sizeof line, "frame 0x%02X with %zu payload bytes ignored", code, payload.size());
    Log(line);
}

void FcSimulator::OnBadFrame(uint8_t code)
{
    (void)code;
    ++m_stats.badFramesReceived;
    if (m_bootLoader) {
        m_bootLoader->OnOtherByte();
    }
}

void FcSimulator::OnBootCommand(uint8_t command)
{
    ++m_stats.framesReceived[kBootCommandCode];
    if (m_bootLoader) {
        m_bootLoader->OnCommand(command);
    } else {
        Log("boot command ignored: the application is running (start with --bootloader)");
    }
}

void FcSimulator::OnBlock(uint16_t index, std::span<const uint8_t> data, uint16_t sentCrc, uint16_t ownCrc)
{
    ++m_stats.framesReceived[kBlockCode];
    if (m_bootLoader) {
        // Counts consecutive arrivals of the same index for blockRetries. m_lastBlock starts at
        // -1, so the first block starts the count at one.
        if (index == m_lastBlock) {
            ++m_blockArrivals;
        } else {
            m_lastBlock = index;
            m_blockArrivals = 1;
        }
        // Set only around the boot loader's call, so that SendAck knows it is answering a block.
        m_answeringBlock = true;
        m_bootLoader->OnBlock(index, data, sentCrc, ownCrc);
        m_answeringBlock = false;
    }
}

void FcSimulator::OnCallBytes(int count)
{
    m_stats.callBytes += static_cast<uint64_t>(count);
    if (m_bootLoader) {
        m_bootLoader->OnCallBytes(count);
    }
}

void FcSimulator::OnLinkByte()
{
    ++m_stats.linkBytes;
    if (m_bootLoader) {
        m_bootLoader->OnLinkByte();
    }
}

void FcSimulator::OnStrayByte(uint8_t byte)
{
    (void)byte;
    ++m_stats.strayBytes;
    if (m_bootLoader) {
        m_bootLoader->OnOtherByte();
    }
}

void FcSimulator::SendBootFrame(std::span<const uint8_t> payload)
{
    // Boot frames take only the mute fault.
    if (m_config.faults.mute) {
        ++m_stats.repliesMuted;
        return;
    }
    EmitFrame(*m_out, kBootAndAckCode, payload);
}

void FcSimulator::SendAck(uint16_t value)
{
    const FaultConfig& f = m_config.faults;
    if (f.mute) {
        ++m_stats.repliesMuted;
        return;
    }
    // While a slow acknowledgement is pending, any later one is dropped.
    if (m_busyUntil > m_now) {
        ++m_stats.acksDropped;
        Log("fault: busy with a slow acknowledgement, not answered");
        return;
    }
    if (m_answeringBlock && f.blockAck >= 0) {
        value = static_cast<uint16_t>(f.blockAck);
    }
    // Example: ackHigh 1 turns 0x3C into 0x013C.
    value = static_cast<uint16_t>(value | (f.ackHigh << 8));
    if (Chance(f.dropAck)) {
        ++m_stats.acksDropped;
        Log("fault: acknowledgement dropped");
        return;
    }
    // With blockRetries 2, a block's first two arrivals in a row get value + 1 and the third gets
    // the true value.
    if (Chance(f.wrongAck) || (m_answeringBlock && m_blockArrivals <= f.blockRetries)) {
        value = static_cast<uint16_t>(value + 1);
        ++m_stats.acksWrong;
        Log("fault: wrong acknowledgement");
    }
    const auto payload = AckPayload(value);
    ++m_stats.acksSent;
    // The first slowAcks acknowledgements are held back and also mark the FC busy until they
    // leave, while the random late fault only holds the acknowledgement back. The delayed frame
    // counts as sent now and is released by Advance; with lateAckMs 1100, that is 1,100,000 µs
    // later.
    const bool slow = m_slowAcksSent < f.slowAcks;
    if (slow || Chance(f.lateAck)) {
        ++m_stats.acksLate;
        Delayed d{m_now + static_cast<int64_t>(f.lateAckMs) * 1000, {}};
        if (slow) {
            ++m_slowAcksSent;
            m_busyUntil = d.dueMicros;
        }
        AppendUplinkFrame(d.bytes, kBootAndAckCode, payload);
        ++m_stats.framesSent[kBootAndAckCode];
        m_delayed.push_back(std::move(d));
        Log("fault: acknowledgement held back");
        return;
    }
    EmitFrame(*m_out, kBootAndAckCode, payload);
}

}  // namespace telsoren::fcsim
