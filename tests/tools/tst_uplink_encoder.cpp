/*
 * Checks the simulator's uplink encoding from three sides: fixed hex strings for one frame or
 * payload field of each kind, a round trip, and CRC-16/ARC values for the link layer. The round
 * trip builds a stream of all six sample kinds from TelemetryModel at several times and decodes it
 * with the independent reader in uplink_reader.h. A last case checks that TelemetryModel's outputs
 * agree with each other: accelerometer against attitude, motors against arming and roll, GPS
 * against the home circle. Payload fields are read through the reader's big-endian helpers, so a
 * change of byte order in the encoder fails both the fixed table and the round trip.
 */
#include <QtTest>
#include <bit>
#include <cstring>

#include "fcsim/telemetry_model.h"
#include "fcsim/uplink_encoder.h"
#include "link/crc16_arc.h"
#include "uplink_reader.h"

using namespace telsoren::fcsim;
using namespace fcsim_test;

namespace {

// Wraps one payload in a full frame, so the expected strings include header, code, length and sum
// as well.
std::vector<uint8_t> MakeFrame(uint8_t code, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out;
    AppendUplinkFrame(out, code, payload);
    return out;
}

// Reuses I32's big-endian read and reinterprets the bits, matching a float stored as its IEEE 754
// pattern with the most significant byte first; 10.0f reads back from 41 20 00 00.
float F32(std::span<const uint8_t> p, size_t at) { return std::bit_cast<float>(static_cast<uint32_t>(I32(p, at))); }

}  // namespace

class tst_UplinkEncoder : public QObject {
    Q_OBJECT
private slots:
    void knownFrames_data();
    void knownFrames();
    void roundTrip_data();
    void roundTrip();
    void crc16Arc_data();
    void crc16Arc();
    void modelIsConsistent();
};

void tst_UplinkEncoder::knownFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    // The status sample mixes positive and negative fields, so sign handling shows in the expected
    // bytes.
    StatusSample status{100, -100, 300, 1000, 10000, kArmed};
    QTest::addRow("status") << ToHex(MakeFrame(kStatusCode, StatusPayload(status)))
                            << QByteArray("AAAA010D0064FF9C012C03E800002710A151");
    VoltageSample volts{{500, 500, 500}};
    QTest::addRow("voltages") << ToHex(MakeFrame(kVoltagesCode, VoltagePayload(volts)))
                              << QByteArray("AAAA050601F401F401F43E");
    // AckPayload takes one 16-bit value. 0x033F is also the CRC that the crc16Arc "block frame"
    // row expects, which ties the two tables together.
    QTest::addRow("block ack") << ToHex(MakeFrame(kBootAndAckCode, AckPayload(0x033F)))
                               << QByteArray("AAAAF003BA033F43");
    QTest::addRow("erase ack") << ToHex(MakeFrame(kBootAndAckCode, AckPayload(0xA0A0)))
                               << QByteArray("AAAAF003BAA0A041");
    GpsSample gps;
    gps.alt = 10.0f;
    // mid(16, 8) takes hex characters 16 to 23, which are payload bytes 8 to 11; roundTrip reads
    // gp.alt from the same offset.
    QTest::addRow("gps float altitude") << ToHex(GpsPayload(gps)).mid(16, 8) << QByteArray("41200000");
    SensorSample sensors;
    sensors.values[0] = -1;
    // -1 in a 16-bit field must come out as two's complement FFFF.
    QTest::addRow("sensor minus one") << ToHex(SensorPayload(sensors)).left(4) << QByteArray("FFFF");
    ReceiverSample rc;
    rc.channels[0] = 65535;
    // 65535 fits only if receiver channels are unsigned; roundTrip reads them with U16 for the
    // same reason.
    QTest::addRow("receiver top") << ToHex(ReceiverPayload(rc)).left(4) << QByteArray("FFFF");
    const uint16_t gains[] = {65500, 0, 256};
    // Each gain takes two big-endian bytes: 65500 becomes FFDC and 256 becomes 0100.
    QTest::addRow("pid gains") << ToHex(PidPayload(gains)) << QByteArray("FFDC00000100");
}

void tst_UplinkEncoder::knownFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame, expected);
}

void tst_UplinkEncoder::roundTrip_data()
{
    QTest::addColumn<double>("t");
    // The times span the start, fractions of a second and nearly half an hour, so the model's
    // values differ from row to row.
    for (double t : {0.0, 0.37, 3.3, 9.1, 47.25, 1799.9}) {
        QTest::addRow("t=%g", t) << t;
    }
}

// Every kind decodes back, field by field, to the sample it was built from.
void tst_UplinkEncoder::roundTrip()
{
    QFETCH(double, t);
    const StatusSample st = TelemetryModel::Status(t);
    const SensorSample se = TelemetryModel::Sensors(t);
    const ReceiverSample rc = TelemetryModel::Receiver(t);
    const GpsSample gp = TelemetryModel::Gps(t);
    const VoltageSample vo = TelemetryModel::Voltages(t);
    const MotorSample mo = TelemetryModel::Motors(t);
    std::vector<uint8_t> stream;
    AppendUplinkFrame(stream, kStatusCode, StatusPayload(st));
    AppendUplinkFrame(stream, kSensorsCode, SensorPayload(se));
    AppendUplinkFrame(stream, kReceiverCode, ReceiverPayload(rc));
    AppendUplinkFrame(stream, kGpsCode, GpsPayload(gp));
    AppendUplinkFrame(stream, kVoltagesCode, VoltagePayload(vo));
    AppendUplinkFrame(stream, kMotorsCode, MotorPayload(mo));

    // The six frames sit back to back; zero skipped bytes means each frame ends exactly where the
    // next header starts.
    const Split split = SplitUplink(stream);
    QCOMPARE(split.frames.size(), size_t(6));
    QCOMPARE(split.skipped, 0);
    for (const auto& f : split.frames) {
        QVERIFY(f.sumOk);
    }
    const auto& p1 = split.frames[0].payload;
    // 13 bytes: four int16 fields (8 bytes), the int32 altPrs (4) and one armed byte.
    QCOMPARE(p1.size(), size_t(13));
    QCOMPARE(I16(p1, 0), st.angleX);
    QCOMPARE(I16(p1, 2), st.angleY);
    QCOMPARE(I16(p1, 4), st.angleZ);
    QCOMPARE(I16(p1, 6), st.altCsb);
    QCOMPARE(I32(p1, 8), st.altPrs);
    QCOMPARE(p1[12], st.armed);
    const auto& p2 = split.frames[1].payload;
    QCOMPARE(p2.size(), size_t(18));
    for (size_t i = 0; i < 9; ++i) {
        QCOMPARE(I16(p2, 2 * i), se.values[i]);
    }
    const auto& p3 = split.frames[2].payload;
    QCOMPARE(p3.size(), size_t(20));
    for (size_t i = 0; i < 10; ++i) {
        QCOMPARE(U16(p3, 2 * i), rc.channels[i]);
    }
    const auto& p4 = split.frames[3].payload;
    // 22 bytes: two int32 coordinates, two floats, two int16 accuracies and two single bytes.
    QCOMPARE(p4.size(), size_t(22));
    QCOMPARE(I32(p4, 0), gp.latitude);
    QCOMPARE(I32(p4, 4), gp.longitude);
    QCOMPARE(F32(p4, 8), gp.alt);
    QCOMPARE(F32(p4, 12), gp.spd);
    QCOMPARE(I16(p4, 16), gp.hac);
    QCOMPARE(I16(p4, 18), gp.vac);
    QCOMPARE(p4[20], gp.sta);
    QCOMPARE(p4[21], gp.svn);
    const auto& p5 = split.frames[4].payload;
    QCOMPARE(p5.size(), size_t(6));
    for (size_t i = 0; i < 3; ++i) {
        QCOMPARE(U16(p5, 2 * i), vo.values[i]);
    }
    const auto& p6 = split.frames[5].payload;
    QCOMPARE(p6.size(), size_t(16));
    for (size_t i = 0; i < 8; ++i) {
        QCOMPARE(I16(p6, 2 * i), mo.values[i]);
    }
}

void tst_UplinkEncoder::crc16Arc_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    // "123456789" is the customary CRC check input. Empty input giving 0 means the register starts
    // at zero with no final XOR.
    QTest::addRow("check value") << QByteArray("123456789") << 0xBB3D;
    QTest::addRow("empty") << QByteArray() << 0x0000;
    QTest::addRow("block frame") << QByteArray::fromHex("AAAFFA0000000401020304") << 0x033F;
}

void tst_UplinkEncoder::crc16Arc()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    // The QByteArray's chars are viewed as bytes for the span, and the result is compared as an
    // int to match the column type.
    QCOMPARE(int(telsoren::link::Crc16Arc(std::span(data, static_cast<size_t>(bytes.size())))), crc);
}

// The accelerometer must show gravity at the attitude, and the motors follow it; a model that drifts
// apart from its own attitude would mislead whoever checks the displays against each other.
void tst_UplinkEncoder::modelIsConsistent()
{
    for (double t = 0; t < 60; t += 0.731) {
        const auto a = TelemetryModel::AttitudeAt(t);
        const SensorSample s = TelemetryModel::Sensors(t);
        // Roll from the accelerometer is atan2(y, z) and pitch is atan2(-x, hypot(y, z)), both in
        // degrees. This holds when gravity is the only acceleration the sample carries, and each
        // must land within half a degree of the model's attitude.
        const double roll = std::atan2(double(s.values[1]), double(s.values[2])) * 180 / M_PI;
        const double pitch =
            std::atan2(-double(s.values[0]), std::hypot(double(s.values[1]), double(s.values[2]))) * 180 / M_PI;
        QVERIFY2(std::abs(roll - a.roll) < 0.5, qPrintable(QString("t=%1 roll %2 vs %3").arg(t).arg(roll).arg(a.roll)));
        QVERIFY2(std::abs(pitch - a.pitch) < 0.5, qPrintable(QString("t=%1").arg(t)));
        QCOMPARE(TelemetryModel::Status(t).armed, TelemetryModel::ArmedAt(t) ? kArmed : kDisarmed);
        const MotorSample m = TelemetryModel::Motors(t);
        // Rolled more than 5 degrees while armed, motors 2 and 3 must push harder than motors 1
        // and 4.
        if (TelemetryModel::ArmedAt(t) && a.roll > 5) {
            QVERIFY(m.values[1] + m.values[2] > m.values[0] + m.values[3]);
        }
        // The ground station's motor bars span 0 to 1000; a disarmed craft's motors stand still.
        for (int16_t output : m.values) {
            QVERIFY2(output >= 0 && output <= 1000, qPrintable(QString("t=%1 output %2").arg(t).arg(output)));
            if (!TelemetryModel::ArmedAt(t)) {
                QCOMPARE(output, int16_t(0));
            }
        }
        if (TelemetryModel::ArmedAt(t)) {
            QVERIFY(m.values[0] > 0 && m.values[0] < 1000);
        }
        const GpsSample g = TelemetryModel::Gps(t);
        // Latitude is in units of 1e-7 degree, and 111320 metres per degree turns the offset from
        // home into metres north. That distance may not exceed the circle's radius plus 0.1 m.
        const double north = (g.latitude / 1e7 - TelemetryModel::kHomeLatitude) * 111320.0;
        QVERIFY(std::abs(north) <= TelemetryModel::kCircleRadius + 0.1);
    }
    // The battery drains.
    QVERIFY(TelemetryModel::Voltages(600).values[0] < TelemetryModel::Voltages(10).values[0]);
    // Arming must change somewhere between 5 s and 10 s.
    QVERIFY(TelemetryModel::ArmedAt(10) != TelemetryModel::ArmedAt(5));
}

QTEST_GUILESS_MAIN(tst_UplinkEncoder)
#include "tst_uplink_encoder.moc"
