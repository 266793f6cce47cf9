#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fcsim/boot_loader.h"
#include "fcsim/downlink_parser.h"
#include "fcsim/flight_loop.h"
#include "fcsim/sim_stats.h"
#include "fcsim/uplink_encoder.h"
#include "fcsim/user_frame_layout.h"
#include "fcsim/vibration.h"

namespace telsoren::fcsim {

// Frames per second of each telemetry kind before the global factor; 0 switches a kind off.
struct RateConfig {
    double status = 250;
    double sensors = 250;
    double receiver = 50;
    double gps = 10;
    double voltages = 10;
    double motors = 100;
    double factor = 1;  ///< multiplies every rate, user frames included
};

struct FaultConfig {
    double noise = 0;      ///< chance that 1 to 4 noise bytes (never 0xAA) precede a telemetry frame
    double badSum = 0;     ///< chance that a telemetry frame goes out with a wrong sum
    double dropAck = 0;    ///< chance that an acknowledgement is not sent
    double lateAck = 0;    ///< chance that it is sent lateAckMs late
    double wrongAck = 0;   ///< chance that it carries its value plus one
    int lateAckMs = 1100;  ///< past the ground station's 1000 ms time-out
    bool mute = false;     ///< telemetry goes on, nothing is answered
    int ackHigh = 0;       ///< ORed into the high byte of every acknowledgement (a PID frame's is 00)
    int blockAck = -1;     ///< 0 to 65535: every firmware block is acknowledged with this value
    int blockRetries = 0;  ///< each firmware block is answered with its CRC plus one the first N times in a row
    int slowAcks = 0;      ///< the first N acknowledgements go out lateAckMs late; busy meanwhile, the FC
                           ///< answers nothing else
};

// Sine: the attitude is a set of sines, the same whatever the gains (the demo's look). Loop: the craft flies
// the written gains under a control loop (FlightLoop), with sticks stepping and sweeping.
enum class FlightModel { Sine, Loop };

struct SimConfig {
    RateConfig rates;
    std::vector<UserFrameLayout> userFrames = DefaultUserFrames();
    FaultConfig faults;
    bool bootLoader = false;  ///< start in the boot loader: no telemetry, firmware update only
    std::string imagePath;    ///< where the boot loader writes the image it received
    uint32_t seed = 1;        ///< fault injection is reproducible for a given seed
    /// Above 0: roll holds kRollStepLow and kRollStepHigh in turn, this many milliseconds each, so a reader
    /// can time when each step reaches the screen.
    double rollStepMs = 0;
    FlightModel flightModel = FlightModel::Sine;
    /// Scale of the motor vibration on the gyroscope and accelerometer; below 0 the mode's own: small in the
    /// sine mode, so its smooth curves keep their look, full in the loop mode.
    double vibration = -1;
};

inline constexpr double kSineVibration = 0.15;

inline constexpr int16_t kRollStepLow = -1250;  ///< hundredths of a degree, as on the wire
inline constexpr int16_t kRollStepHigh = 750;

// The flight controller without its port: downlink bytes go in, uplink bytes come out, and time is
// whatever the caller says it is (microseconds on any monotonic scale), so tests drive it by hand.
class FcSimulator : private DownlinkHandler, private BootLoaderOutput {
public:
    static constexpr int kPidGains = 51;

    explicit FcSimulator(SimConfig config);
    ~FcSimulator() override;

    // Sets the instant of time zero for the telemetry model and the schedule.
    void Start(int64_t nowMicros);
    // Appends every telemetry frame due by now and every delayed answer whose time has come. With
    // sendTelemetry false the schedule still moves on, and the frames are counted as skipped.
    void Advance(int64_t nowMicros, std::vector<uint8_t>& out, bool sendTelemetry = true);
    // Takes the PC's bytes and appends the immediate answers.
    void OnDownlink(std::span<const uint8_t> bytes, int64_t nowMicros, std::vector<uint8_t>& out);

    void SetMute(bool mute) { m_config.faults.mute = mute; }
    bool Muted() const { return m_config.faults.mute; }
    // Lines for the program's log: calibrations, PID writes, boot-loader steps.
    void SetLogger(std::function<void(std::string_view)> logger) { m_logger = std::move(logger); }
    // Called with every telemetry frame as sent (noise excluded), for checks on the reading side.
    void SetFrameObserver(std::function<void(std::span<const uint8_t>)> observer) { m_observer = std::move(observer); }

    const SimConfig& Config() const { return m_config; }
    const SimStats& Stats() const { return m_stats; }
    double ElapsedSeconds(int64_t nowMicros) const { return (nowMicros - m_origin) / 1e6; }

    const std::array<uint16_t, kPidGains>& Gains() const { return m_gains; }
    void SetGains(const std::array<uint16_t, kPidGains>& gains);
    // The control loop in the loop mode, else null.
    const FlightLoop* Loop() const { return m_loop.get(); }
    const ReceiverSample& LastRcCommand() const { return m_lastRc; }
    // Arrival time of every RC frame (function 0x03), kept only when asked: a long run would grow it
    // without end. Read it once the runner has stopped.
    void SetRecordRcTimes(bool on) { m_recordRcTimes = on; }
    const std::vector<int64_t>& RcFrameTimes() const { return m_rcTimes; }
    const BootLoader* Loader() const { return m_bootLoader.get(); }

    static std::array<uint16_t, kPidGains> DefaultGains();

private:
    struct Stream {
        uint8_t code = 0;
        int64_t periodMicros = 0;
        int64_t nextMicros = 0;
        uint64_t count = 0;
        int userIndex = -1;
    };

    void AddStream(uint8_t code, double rateHz, int userIndex);
    void EmitTelemetry(Stream& stream, std::vector<uint8_t>& out);
    void EmitFrame(std::vector<uint8_t>& out, uint8_t code, std::span<const uint8_t> payload);
    bool Chance(double p);
    void Log(std::string_view line) override;
    void SendReadReply();
    void EmitLoopTelemetry(Stream& stream, double t, std::vector<uint8_t>& payload);
    double VibrationThrottle(double t) const;
    SensorSample WithVibration(SensorSample sample, double t);

    // DownlinkHandler
    void OnStandardFrame(uint8_t code, std::span<const uint8_t> payload, uint8_t sum) override;
    void OnBadFrame(uint8_t code) override;
    void OnBootCommand(uint8_t command) override;
    void OnBlock(uint16_t index, std::span<const uint8_t> data, uint16_t sentCrc, uint16_t ownCrc) override;
    void OnCallBytes(int count) override;
    void OnLinkByte() override;
    void OnStrayByte(uint8_t byte) override;

    // BootLoaderOutput
    void SendBootFrame(std::span<const uint8_t> payload) override;
    void SendAck(uint16_t value) override;

    struct Delayed {
        int64_t dueMicros;
        std::vector<uint8_t> bytes;
    };

    SimConfig m_config;
    SimStats m_stats;
    DownlinkParser m_parser;
    std::unique_ptr<BootLoader> m_bootLoader;
    std::unique_ptr<FlightLoop> m_loop;
    Vibration m_vibration;
    std::vector<Stream> m_streams;
    std::vector<Delayed> m_delayed;
    std::mt19937 m_random;
    std::function<void(std::string_view)> m_logger;
    std::function<void(std::span<const uint8_t>)> m_observer;
    std::array<uint16_t, kPidGains> m_gains{};
    ReceiverSample m_lastRc;
    bool m_recordRcTimes = false;
    std::vector<int64_t> m_rcTimes;
    int64_t m_origin = 0;
    int64_t m_now = 0;
    int64_t m_busyUntil = 0;  ///< a slow acknowledgement is held back until then
    int m_slowAcksSent = 0;
    bool m_answeringBlock = false;
    int m_lastBlock = -1;                   ///< index of the block last received, for blockRetries
    int m_blockArrivals = 0;                ///< how often in a row it arrived
    std::vector<uint8_t>* m_out = nullptr;  ///< where answers go during OnDownlink
};

}  // namespace telsoren::fcsim
