#pragma once

#include "fcsim/uplink_encoder.h"

namespace telsoren::fcsim {

// Plausible flight data as a pure function of the simulator's clock (seconds since start), so the same
// instant always gives the same values: a gentle attitude oscillation, the armed flag toggling, sensors
// consistent with the attitude, a GPS position circling home, a slowly draining battery.
class TelemetryModel {
public:
    static constexpr double kHomeLatitude = 31.2304;    ///< degrees
    static constexpr double kHomeLongitude = 121.4737;  ///< degrees
    static constexpr double kCircleRadius = 30.0;       ///< metres
    static constexpr double kCirclePeriod = 120.0;      ///< seconds per lap
    static constexpr double kArmedCycle = 30.0;         ///< seconds: disarmed for the first 8, then armed
    static constexpr double kOneG = 4096.0;             ///< accelerometer counts per g
    static constexpr double kGyroScale = 16.4;          ///< gyroscope counts per degree/second

    struct Attitude {
        double roll = 0;      ///< degrees
        double pitch = 0;     ///< degrees
        double yaw = 0;       ///< degrees
        double rollRate = 0;  ///< degrees/second
        double pitchRate = 0;
        double yawRate = 0;
    };

    static Attitude AttitudeAt(double t);
    static bool ArmedAt(double t);

    static StatusSample Status(double t);
    static SensorSample Sensors(double t);
    // What the sensors read at an attitude: gravity on the accelerometer, rates on the gyroscope, the earth's
    // field turned by the heading.
    static SensorSample SensorsFor(const Attitude& a);
    static ReceiverSample Receiver(double t);
    static GpsSample Gps(double t);
    static VoltageSample Voltages(double t);
    static MotorSample Motors(double t);
};

}  // namespace telsoren::fcsim
