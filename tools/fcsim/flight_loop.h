#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>

// A multirotor that flies its PID gains: per axis a rigid body (inertia, motor lag, drag, a gusty
// disturbance, a noisy gyro) under a cascaded controller, angle loop feeding the rate loop, at 1 kHz.
//
// Which gains drive what (the PID window's rows; each row is P, I, D):
//   ROLL  (group 1, gains 1-3)  roll rate loop     P, I, D
//   PITCH (group 1, gains 4-6)  pitch rate loop    P, I, D
//   YAW   (group 1, gains 7-9)  yaw rate loop      P, I, D
//   PID1  (group 2, gain 16)    roll angle loop    P (I and D unused)
//   PID2  (group 2, gain 19)    pitch angle loop   P
// Yaw has no angle loop: its stick asks for a rate, as on most flight controllers.
// Rate P is 1/40000 of full motor authority per degree/second of error, I 1/8000 per degree, D 1/4000000
// per degree/second squared (on the gyro, not on the error); angle P is tenths of (degrees/second) per degree.
// With the loop mode's defaults (rate P 150) the roll rate overshoots a few percent; near P 1300 the rate loop
// loses its phase margin (20 ms motor lag, 4 ms delay) and buzzes at about 17 Hz.
namespace telsoren::fcsim {

enum class LoopAxis { Roll = 0, Pitch = 1, Yaw = 2 };

struct AxisState {
    double angleSetpoint = 0;  ///< degrees (yaw: unused)
    double rateSetpoint = 0;   ///< degrees/second, what the angle loop (or the yaw stick) asks of the rate loop
    double angle = 0;          ///< degrees
    double rate = 0;           ///< degrees/second, true
    double gyro = 0;           ///< degrees/second, as measured (noise, no vibration)
    double command = 0;        ///< rate loop output, -1 to 1 of motor authority
};

class FlightLoop {
public:
    static constexpr double kStepSeconds = 0.001;
    static constexpr double kMaxAngle = 30;      ///< degrees at full roll or pitch stick
    static constexpr double kMaxYawRate = 200;   ///< degrees/second at full yaw stick
    static constexpr double kMaxRate = 600;      ///< what the angle loop may ask
    static constexpr double kStickHold = 0.5;    ///< seconds an RC frame from the ground station steers
    static constexpr double kCycleSeconds = 20;  ///< the stick pattern repeats its shape with new steps

    explicit FlightLoop(uint32_t seed);

    // The 51 gains in the PID table's order.
    void SetGains(std::span<const uint16_t> gains);
    // Sticks from the ground station's RC frame (throttle, yaw, roll, pitch, 1000 to 2000), received at t;
    // they steer for kStickHold seconds, then the pattern takes over again.
    void SetSticks(const std::array<uint16_t, 10>& channels, double t);

    // Integrates up to t (seconds since start); earlier times are ignored.
    void AdvanceTo(double t);

    const AxisState& Axis(LoopAxis axis) const { return m_axes[static_cast<size_t>(axis)].state; }
    double Throttle() const { return m_throttle; }  ///< 0 to 1
    double Time() const { return m_time; }
    // Stick positions -1 to 1 (roll, pitch, yaw) and throttle 0 to 1, as the receiver would report them.
    std::array<double, 3> Sticks() const { return m_sticks; }

    // Default gains of the loop mode: the rate loops' rows and the angle loops' P chosen to fly well.
    static void ApplyDefaultGains(std::span<uint16_t> gains);

private:
    struct Gains {
        double rateP = 0;
        double rateI = 0;
        double rateD = 0;
        double angleP = 0;
    };
    struct Body {
        AxisState state;
        Gains gains;
        double motor = 0;               ///< torque after the motors' lag, -1 to 1
        double integral = 0;            ///< of the rate error
        double lastGyro = 0;            ///< for the D term
        double dTerm = 0;               ///< the gyro's rate of change, low-passed
        std::array<double, 5> delay{};  ///< commands on their way through filters, ESC and motor: 4 ms
        size_t delayAt = 0;
        double disturbance = 0;  ///< degrees/second squared, a slow random gust
        double nextStep = 0;     ///< when the pattern's stick changes next
        double stepLevel = 0;    ///< -1 to 1
        std::mt19937 random;
    };

    void Step();
    double PatternStick(Body& body, double t);
    double PatternThrottle(double t) const;

    std::array<Body, 3> m_axes;
    std::mt19937 m_noise;
    std::normal_distribution<double> m_gauss{0.0, 1.0};
    std::array<double, 3> m_sticks{};
    std::optional<std::array<uint16_t, 10>> m_rc;
    double m_rcTime = 0;
    double m_throttle = 0.5;
    double m_time = 0;
};

}  // namespace telsoren::fcsim
