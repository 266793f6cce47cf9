/*
 * Checks ParseFcsimOptions and FcsimHelpText, the simulator's command-line front end. Each case
 * builds a fresh FcsimOptions, parses a vector of argument strings and reads back the nested sim,
 * run, linkPath and stepLogPath fields, so a parse must fill a default-constructed record. Failure
 * is reported through the bool result plus an error text. One data-driven pair of slots feeds
 * malformed arguments and expects a false result with a non-empty message. Another case
 * cross-checks the help text against the parser so neither names an option the other lacks.
 */
#include <QtTest>

#include "fcsim/sim_options.h"

using namespace telsoren::fcsim;

// One slot checks accepted forms, a data-driven pair runs the rejection table, and one ties the
// help text to the parser.
class tst_SimOptions : public QObject {
    Q_OBJECT
private slots:
    void parses();
    void rejects_data();
    void rejects();
    void helpListsEveryOption();
};

void tst_SimOptions::parses()
{
    FcsimOptions o;
    std::string error;
    // Both "--name=value" and "--name value" appear, along with the bare flag --mute, so the
    // parser must take each form. A "0" for --gps-rate must pass, although a zero --rate-factor is
    // refused in the rejection table.
    const std::vector<std::string> args = {"--link",
                                           "/tmp/fc",
                                           "--rate-factor=10",
                                           "--status-rate",
                                           "100",
                                           "--gps-rate",
                                           "0",
                                           "--noise",
                                           "0.25",
                                           "--bad-sum",
                                           "0.1",
                                           "--mute",
                                           "--late-ms",
                                           "1500",
                                           "--ack-high",
                                           "1",
                                           "--block-ack",
                                           "0",
                                           "--slow-acks",
                                           "2",
                                           "--block-retries=3",
                                           "--user",
                                           "F3@20:Int16=sine,Uint8=counter",
                                           "--user",
                                           "F3:Float=2",
                                           "--user",
                                           "0xFA:Int32=ramp:10:2",
                                           "--bootloader",
                                           "/tmp/img.kvr",
                                           "--seed",
                                           "42",
                                           "--duration",
                                           "1.5",
                                           "--roll-step-ms",
                                           "300",
                                           "--step-log",
                                           "/tmp/steps.txt"};
    // The parser's error text becomes the failure message, so a broken parse shows its reason.
    QVERIFY2(ParseFcsimOptions(args, o, &error), error.c_str());
    QCOMPARE(QString::fromStdString(o.linkPath), QString("/tmp/fc"));
    QCOMPARE(o.sim.rates.factor, 10.0);
    QCOMPARE(o.sim.rates.status, 100.0);
    QCOMPARE(o.sim.rates.gps, 0.0);
    // No --sensor-rate was given, so sensors must keep the RateConfig default; this catches a
    // parser that overwrites rates it was not asked about.
    QCOMPARE(o.sim.rates.sensors, RateConfig().sensors);
    QCOMPARE(o.sim.faults.noise, 0.25);
    QCOMPARE(o.sim.faults.badSum, 0.1);
    QVERIFY(o.sim.faults.mute);
    QCOMPARE(o.sim.faults.lateAckMs, 1500);
    QCOMPARE(o.sim.faults.ackHigh, 1);
    QCOMPARE(o.sim.faults.blockAck, 0);
    QCOMPARE(o.sim.faults.slowAcks, 2);
    QCOMPARE(o.sim.faults.blockRetries, 3);
    // The first --user replaces the defaults, a later one for the same code replaces the earlier.
    QCOMPARE(o.sim.userFrames.size(), size_t(2));
    // The F3@20 frame was replaced, so F3 now holds only the single Float item from the second
    // --user.
    QCOMPARE(int(o.sim.userFrames[0].code), 0xF3);
    QCOMPARE(o.sim.userFrames[0].items.size(), size_t(1));
    QCOMPARE(o.sim.userFrames[0].items[0].type, ItemType::Float);
    // "ramp:10:2" gives the 0xFA frame's first item a period of 2.
    QCOMPARE(o.sim.userFrames[1].items[0].period, 2.0);
    // --bootloader both sets the flag and stores the image path that follows it.
    QVERIFY(o.sim.bootLoader);
    QCOMPARE(QString::fromStdString(o.sim.imagePath), QString("/tmp/img.kvr"));
    QCOMPARE(o.sim.seed, 42u);
    QCOMPARE(o.run.durationSeconds, 1.5);
    QCOMPARE(o.sim.rollStepMs, 300.0);
    QCOMPARE(QString::fromStdString(o.stepLogPath), QString("/tmp/steps.txt"));

    FcsimOptions none;
    // --no-user empties the list, whereas giving no --user at all keeps DefaultUserFrames.
    QVERIFY(ParseFcsimOptions({"--no-user"}, none, &error));
    QVERIFY(none.sim.userFrames.empty());
    FcsimOptions defaults;
    QVERIFY(ParseFcsimOptions({}, defaults, &error));
    QCOMPARE(defaults.sim.userFrames.size(), DefaultUserFrames().size());
    QCOMPARE(defaults.sim.flightModel, FlightModel::Sine);

    // The loop mode's F1 carries the loop's signals, unless the user gave frames of their own.
    FcsimOptions loop;
    QVERIFY(ParseFcsimOptions({"--flight-model", "loop", "--vibration", "0"}, loop, &error));
    QCOMPARE(loop.sim.flightModel, FlightModel::Loop);
    QCOMPARE(loop.sim.vibration, 0.0);
    // In loop mode the first two items of the default F1 read loop signals: roll rate setpoint
    // first, then roll rate.
    QCOMPARE(loop.sim.userFrames[0].items[0].source, ValueSource::Loop);
    QCOMPARE(loop.sim.userFrames[0].items[0].signal, LoopSignal::RollRateSetpoint);
    QCOMPARE(loop.sim.userFrames[0].items[1].signal, LoopSignal::RollRate);
    FcsimOptions own;
    // Here the user's frame comes before --flight-model=loop and must survive it, so loop defaults
    // may not overwrite frames the user gave.
    QVERIFY(ParseFcsimOptions({"--user", "F2:Float=pitch.rate", "--flight-model=loop"}, own, &error));
    QCOMPARE(own.sim.userFrames.size(), size_t(1));
    // "pitch.rate" selects the PitchRate loop signal.
    QCOMPARE(own.sim.userFrames[0].items[0].signal, LoopSignal::PitchRate);
}

// Each row is one argument list that must fail. The values sit just past the limits the parser
// keeps: a chance above 1, an ack high byte above 255, a block ack above 65535, negative rates,
// steps or vibration, and a zero rate factor.
void tst_SimOptions::rejects_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addRow("unknown option") << QStringList{"--fast"};
    // An option that needs a value has nothing to read when it comes last.
    QTest::addRow("missing value") << QStringList{"--link"};
    QTest::addRow("chance above one") << QStringList{"--drop-ack", "1.5"};
    QTest::addRow("ack high byte above 255") << QStringList{"--ack-high", "256"};
    QTest::addRow("block ack above 16 bits") << QStringList{"--block-ack", "65536"};
    QTest::addRow("negative rate") << QStringList{"--rc-rate", "-1"};
    QTest::addRow("negative roll step") << QStringList{"--roll-step-ms", "-300"};
    QTest::addRow("step log without a file") << QStringList{"--step-log"};
    QTest::addRow("zero factor") << QStringList{"--rate-factor", "0"};
    QTest::addRow("not a number") << QStringList{"--noise", "lots"};
    QTest::addRow("user code out of range") << QStringList{"--user", "F0:Int16=sine"};
    QTest::addRow("user type unknown") << QStringList{"--user", "F1:Int8=sine"};
    QTest::addRow("user source unknown") << QStringList{"--user", "F1:Int16=square"};
    // Thirteen Float items make the payload too long. The 31 one-byte Uint8 items in the next row
    // stay short enough and fail on their count instead.
    QTest::addRow("user payload too long") << QStringList{"--user", "F1:" + QStringList(13, "Float=sine").join(',')};
    QTest::addRow("user too many items") << QStringList{"--user", "F1:" + QStringList(31, "Uint8=1").join(',')};
    // A frame code with no ":" list of items is refused rather than sent empty.
    QTest::addRow("user without items") << QStringList{"--user", "F1"};
    QTest::addRow("replay speed unknown") << QStringList{"--replay-speed", "2"};
    QTest::addRow("replay without a file") << QStringList{"--replay"};
    QTest::addRow("flight model unknown") << QStringList{"--flight-model", "real"};
    QTest::addRow("negative vibration") << QStringList{"--vibration", "-1"};
}

void tst_SimOptions::rejects()
{
    QFETCH(QStringList, args);
    std::vector<std::string> a;
    // The QStringList row is turned into the std::string vector the parser takes.
    for (const QString& s : args) {
        a.push_back(s.toStdString());
    }
    FcsimOptions o;
    std::string error;
    QVERIFY(!ParseFcsimOptions(a, o, &error));
    // A refusal must always come with a message; a false result with an empty error would leave
    // the user with no reason.
    QVERIFY(!error.empty());
}

void tst_SimOptions::helpListsEveryOption()
{
    const std::string help = FcsimHelpText("telsoren-fcsim");
    // SIGUSR1 and SIGUSR2 must appear in the help but are not options, so the leading '-' test
    // below keeps them out of the parser check.
    for (const char* option :
         {"--link",         "--duration",     "--max-pending", "--status-rate", "--sensor-rate",  "--rc-rate",
          "--gps-rate",     "--voltage-rate", "--motor-rate",  "--rate-factor", "--user",         "--no-user",
          "--noise",        "--bad-sum",      "--drop-ack",    "--late-ack",    "--late-ms",      "--wrong-ack",
          "--mute",         "--seed",         "--bootloader",  "--quiet",       "--help",         "SIGUSR1",
          "SIGUSR2",        "--ack-high",     "--block-ack",   "--slow-acks",   "--roll-step-ms", "--step-log",
          "--flight-model", "--vibration"}) {
        QVERIFY2(help.find(option) != std::string::npos, option);
        if (option[0] == '-' && std::string(option) != "--help") {
            // Every option the help names is one the parser knows.
            FcsimOptions o;
            std::string error;
            std::vector<std::string> args{option};
            // Each option is parsed alone. Options that want a value then fail with some other
            // error, so the result is ignored and only an "unknown option" message counts against
            // the help.
            ParseFcsimOptions(args, o, &error);
            QVERIFY2(error.find("unknown option") == std::string::npos, option);
        }
    }
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(tst_SimOptions)
#include "tst_sim_options.moc"
