/*
 * Turns the command-line arguments into FcsimOptions and builds the help text. An option's value
 * comes either after an '=' or from the next argument. Flags and string options are matched by
 * name in a chain of tests. Numeric options are looked up in a table of validators, each of which
 * writes its field only when the value is in range. The first error ends parsing with a message
 * through fail. After all arguments are read, the loop flight model gets its own user frames
 * unless --user or --no-user appeared. FcsimHelpText prints the built-in default rates and user
 * frames, not the parsed ones.
 */
#include "fcsim/sim_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace telsoren::fcsim {

namespace {

bool ToDouble(const std::string& text, double& value)
{
    // from_chars reads without the locale and rejects a leading '+' or whitespace. The end check
    // rejects trailing text such as "5x", and isfinite rejects "inf" and "nan", which from_chars
    // accepts.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

bool ParseFcsimOptions(const std::vector<std::string>& args, FcsimOptions& o, std::string* error)
{
    // Set by the first --user or --no-user. It makes the first one clear the default frames, lets
    // later ones add to the list, and stops the loop model's frames from being put back after the
    // loop.
    bool userGiven = false;
    // Returns false so that return fail(...) both records the message and ends parsing; a null
    // error pointer just drops the message.
    auto fail = [error](std::string message) {
        if (error) {
            *error = std::move(message);
        }
        return false;
    };
    // Returns a validator bound to one field: the comma expression assigns and then yields true,
    // and a negative value leaves the field as it was. Zero is accepted, which switches that kind
    // of telemetry off.
    auto rate = [](double& target) { return [&target](double v) { return v >= 0 ? (target = v, true) : false; }; };
    // Accepts 0 to 1 inclusive, the range of a probability.
    auto chance = [](double& target) {
        return [&target](double v) { return v >= 0 && v <= 1 ? (target = v, true) : false; };
    };
    SimConfig& s = o.sim;
    // The validators capture s and o by reference, so the table is valid only during this call.
    // Integer fields are truncated: --ack-high 2.7 stores 2.
    const std::map<std::string, std::function<bool(double)>> numeric = {
        {"--rate-factor", [&s](double v) { return v > 0 ? (s.rates.factor = v, true) : false; }},
        {"--status-rate", rate(s.rates.status)},
        {"--sensor-rate", rate(s.rates.sensors)},
        {"--rc-rate", rate(s.rates.receiver)},
        {"--gps-rate", rate(s.rates.gps)},
        {"--voltage-rate", rate(s.rates.voltages)},
        {"--motor-rate", rate(s.rates.motors)},
        {"--noise", chance(s.faults.noise)},
        {"--bad-sum", chance(s.faults.badSum)},
        {"--drop-ack", chance(s.faults.dropAck)},
        {"--late-ack", chance(s.faults.lateAck)},
        {"--wrong-ack", chance(s.faults.wrongAck)},
        {"--ack-high",
         [&s](double v) { return v >= 0 && v <= 255 ? (s.faults.ackHigh = static_cast<int>(v), true) : false; }},
        {"--block-ack",
         [&s](double v) { return v >= 0 && v <= 65535 ? (s.faults.blockAck = static_cast<int>(v), true) : false; }},
        {"--block-retries",
         [&s](double v) { return v >= 0 ? (s.faults.blockRetries = static_cast<int>(v), true) : false; }},
        {"--slow-acks", [&s](double v) { return v >= 0 ? (s.faults.slowAcks = static_cast<int>(v), true) : false; }},
        {"--late-ms", [&s](double v) { return v >= 0 ? (s.faults.lateAckMs = static_cast<int>(v), true) : false; }},
        {"--roll-step-ms", [&s](double v) { return v >= 0 ? (s.rollStepMs = v, true) : false; }},
        {"--vibration", [&s](double v) { return v >= 0 ? (s.vibration = v, true) : false; }},
        {"--seed", [&s](double v) { return v >= 0 ? (s.seed = static_cast<uint32_t>(v), true) : false; }},
        {"--duration", [&o](double v) { return v >= 0 ? (o.run.durationSeconds = v, true) : false; }},
        {"--max-pending",
         [&o](double v) { return v >= 0 ? (o.run.maxPendingBytes = static_cast<size_t>(v), true) : false; }},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // Only arguments starting with "--" are split: "--noise=0.2" gives name "--noise" and
        // value "0.2". Short options and values taken from the next argument are never split.
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // Takes the next argument as the value even if it looks like an option: "--link --quiet"
        // makes "--quiet" the link path. Advancing i keeps that argument from being parsed again.
        auto takeValue = [&]() {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    return false;
                }
                value = args[++i];
                hasValue = true;
            }
            return true;
        };
        if (name == "-h" || name == "--help") {
            // Parsing continues after --help, so a later bad argument still fails.
            o.help = true;
        } else if (name == "--mute") {
            s.faults.mute = true;
        } else if (name == "--quiet") {
            o.quiet = true;
        } else if (name == "--no-user") {
            // Clears the frames and marks them as given, so a later --user adds to an empty list
            // and the loop model's defaults are not applied.
            s.userFrames.clear();
            userGiven = true;
        } else if (name == "--flight-model") {
            if (!takeValue()) {
                return fail(name + " needs a value");
            }
            // Exact, case-sensitive match.
            if (value == "sine") {
                s.flightModel = FlightModel::Sine;
            } else if (value == "loop") {
                s.flightModel = FlightModel::Loop;
            } else {
                return fail("--flight-model: bad value '" + value + "' (sine or loop)");
            }
        } else if (name == "--replay" || name == "--replay-speed") {
            if (!takeValue()) {
                return fail(name + " needs a value");
            }
            if (name == "--replay") {
                // Only the path is stored here; main reads the record.
                o.replayPath = value;
            } else if (value == "1") {
                o.run.replaySpeed = link::ReplaySpeed::Normal;
            } else if (value == "10") {
                o.run.replaySpeed = link::ReplaySpeed::Ten;
            } else if (value == "max") {
                o.run.replaySpeed = link::ReplaySpeed::Fastest;
            } else {
                return fail("--replay-speed: bad value '" + value + "' (1, 10 or max)");
            }
        } else if (name == "--link" || name == "--bootloader" || name == "--user" || name == "--step-log") {
            if (!takeValue()) {
                return fail(name + " needs a value");
            }
            if (name == "--link") {
                o.linkPath = value;
            } else if (name == "--step-log") {
                o.stepLogPath = value;
            } else if (name == "--bootloader") {
                // --bootloader both turns the boot loader on and names the image file.
                s.bootLoader = true;
                s.imagePath = value;
            } else {
                std::string why;
                auto layout = ParseUserFrameLayout(value, &why);
                if (!layout) {
                    return fail("--user " + value + ": " + why);
                }
                // Only the first --user clears the defaults; later ones add to the list.
                if (!userGiven) {
                    s.userFrames.clear();
                    userGiven = true;
                }
                // A later --user with the same code replaces the earlier one, and the new layout
                // goes to the end: "--user F3… --user F1… --user F3…" leaves F1, then the second
                // F3.
                for (auto it = s.userFrames.begin(); it != s.userFrames.end(); ++it) {
                    if (it->code == layout->code) {
                        s.userFrames.erase(it);
                        break;
                    }
                }
                s.userFrames.push_back(*layout);
            }
        } else if (auto it = numeric.find(name); it != numeric.end()) {
            if (!takeValue()) {
                return fail(name + " needs a value");
            }
            double v = 0;
            // A value that does not parse and one the validator refuses get the same message.
            if (!ToDouble(value, v) || !it->second(v)) {
                return fail(name + ": bad value '" + value + "'");
            }
        } else {
            // Quotes the argument as given, including any "=value", not the split name.
            return fail("unknown option '" + args[i] + "' (see --help)");
        }
    }
    // Done after the loop, so the order of --flight-model and --user on the command line does not
    // matter.
    if (s.flightModel == FlightModel::Loop && !userGiven) {
        s.userFrames = LoopUserFrames();
    }
    return true;
}

std::string FcsimHelpText(const std::string& program)
{
    // A default-constructed RateConfig, so the help shows the built-in rates whatever options were
    // parsed.
    const RateConfig r;
    std::string defaults;
    for (const UserFrameLayout& layout : DefaultUserFrames()) {
        defaults += "      " + FormatUserFrameLayout(layout) + "\n";
    }
    char rates[512];
    // %g prints 50 rather than 50.000000.
    std::snprintf(rates, sizeof rates,
                  "  --status-rate HZ      status 0x01 frames per second (default %g)\n"
                  "  --sensor-rate HZ      sensors 0x02 (default %g)\n"
                  "  --rc-rate HZ          receiver channels 0x03 (default %g)\n"
                  "  --gps-rate HZ         GPS 0x04 (default %g)\n"
                  "  --voltage-rate HZ     voltages 0x05 (default %g)\n"
                  "  --motor-rate HZ       motor outputs 0x06 (default %g)\n",
                  r.status, r.sensors, r.receiver, r.gps, r.voltages, r.motors);
    return "Usage: " + program +
           " [options]\n"
           "A simulated flight controller on a pseudo-terminal. Prints the device path, then runs until\n"
           "SIGINT or SIGTERM and prints its statistics. SIGUSR1 prints them at once, SIGUSR2 toggles --mute.\n"
           "\n"
           "Port:\n"
           "  --link PATH           make PATH a symbolic link to the pty device\n"
           "  --duration S          stop after S seconds (default: run until a signal)\n"
           "  --max-pending BYTES   backlog kept while nobody reads; beyond it telemetry is skipped and\n"
           "                        counted (default 262144)\n"
           "\n"
           "Telemetry (rate 0 switches a kind off; the default mix is about 1000 frames/s, 32 kB/s):\n" +
           rates +
           "  --rate-factor X       multiplies every rate, user frames included (10: 320 kB/s)\n"
           "  --user LAYOUT         user frame, repeatable; the first --user replaces the defaults.\n"
           "                        LAYOUT is CODE[@HZ]:TYPE=SOURCE,... with CODE F1 to FA, TYPE Uint8,\n"
           "                        Int16, Uint16, Int32 or Float (sent big-endian), SOURCE sine, cos,\n"
           "                        ramp or counter with optional :AMPLITUDE[:PERIOD_S], a number,\n"
           "                        or a loop signal: roll.set, roll.rate.set, roll.rate, roll, the same\n"
           "                        for pitch, yaw.rate.set, yaw.rate, yaw, throttle;\n"
           "                        at most 30 items and 51 bytes. Example: F3@50:Int16=sine,Uint8=counter\n"
           "  --no-user             send no user frames\n"
           "  --flight-model M      sine (default): the attitude is a set of sines; loop: the craft flies\n"
           "                        the PID gains written to it (rows ROLL, PITCH, YAW: rate loops; PID1,\n"
           "                        PID2 P: roll and pitch angle loops), sticks step and sweep unless RC\n"
           "                        frames arrive; F1 then leads with roll.rate.set and roll.rate\n"
           "  --vibration X         motor vibration on gyro and accelerometer, a peak at 80 to 250 Hz by\n"
           "                        throttle, aliased at the sensor rate (default 0.15 sine, 1 loop; 0 off)\n"
           "  --roll-step-ms MS     roll holds -12.5 and 7.5 degrees in turn, MS each (latency runs)\n"
           "  --step-log FILE       append a line per roll change sent: steady-clock microseconds and the\n"
           "                        roll in hundredths of a degree\n"
           "      defaults:\n" +
           defaults +
           "\n"
           "Fault injection (P is a chance from 0 to 1):\n"
           "  --noise P             1 to 4 noise bytes (never 0xAA) before a telemetry frame\n"
           "  --bad-sum P           a telemetry frame with a wrong sum\n"
           "  --drop-ack P          an acknowledgement (PID frame, erase, block) not sent\n"
           "  --late-ack P          an acknowledgement sent --late-ms later\n"
           "  --late-ms MS          delay of late acknowledgements (default 1100, past the 1000 ms time-out)\n"
           "  --wrong-ack P         an acknowledgement carrying its value plus one\n"
           "  --ack-high BYTE       ORed into the high byte of every acknowledgement (PID frames expect 0)\n"
           "  --block-ack VALUE     acknowledge every firmware block with VALUE instead of its CRC\n"
           "  --block-retries N     answer each firmware block wrongly the first N times it arrives\n"
           "  --slow-acks N         the first N acknowledgements go out --late-ms late; while one is held\n"
           "                        back the FC is busy and answers nothing else\n"
           "  --mute                send telemetry but answer nothing\n"
           "  --seed N              seed of the fault dice (default 1)\n"
           "\n"
           "Replay:\n"
           "  --replay FILE         play the received bytes of a link record (recorded by the ground\n"
           "                        station) instead of simulated telemetry, then stop; the record's clock\n"
           "                        runs while a reader has the port open\n"
           "  --replay-speed S      1 (as recorded, default), 10, or max (as fast as the reader takes it)\n"
           "\n"
           "Boot loader:\n"
           "  --bootloader FILE     start in the boot loader: answer the 0xAA calls with the hello and the\n"
           "                        identity, take sync, erase, blocks and end, write the image to FILE\n"
           "\n"
           "  --quiet               no log lines on stderr\n"
           "  -h, --help            this text\n";
}

}  // namespace telsoren::fcsim
