/*
 * Unit tests for the network helpers, needing no broker and no socket. They check remote link URL
 * parsing and its round trip, topic and station names, the Outbox count and byte bounds with
 * once-per-episode drop reports, retry backoff, a per-topic rate limiter, telemetry JSON per
 * group, link chunks encoded as link record entries, and the RemoteLinkSource backlog cap. Each
 * slot builds its own objects, so nothing carries over between slots.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cstring>

#include "link/link_record.h"
#include "net/net_topics.h"
#include "net/outbox.h"
#include "net/remote_link_source.h"
#include "net/telemetry_json.h"

using namespace telsoren;
using namespace telsoren::net;

class tst_NetCore : public QObject {
    Q_OBJECT

private slots:
    void remoteLinkUrl_data();
    void remoteLinkUrl();
    void topicsNameOneStation();
    void outboxDropsBeyondItsBoundsOncePerEpisode();
    void backoffDoublesUpToItsLongestAndStartsAgain();
    void rateLimitIsPerTopic_data();
    void rateLimitIsPerTopic();
    void groupJsonGivesTheSameValuesBack();
    void linkChunkIsALinkRecordEntry();
    void remoteSourceHoldsAtMostItsBacklog();
};

void tst_NetCore::remoteLinkUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("station");
    QTest::addRow("default port") << "mqtt://broker.lan/telsoren/field1" << true << "broker.lan" << 1883 << "field1";
    QTest::addRow("own port") << "mqtt://127.0.0.1:18830/telsoren/a" << true << "127.0.0.1" << 18830 << "a";
    QTest::addRow("trailing slash") << "mqtt://h/telsoren/a/" << true << "h" << 1883 << "a";
    QTest::addRow("other scheme") << "http://h/telsoren/a" << false << "" << 0 << "";
    QTest::addRow("no station") << "mqtt://h/telsoren/" << false << "" << 0 << "";
    QTest::addRow("other root") << "mqtt://h/other/a" << false << "" << 0 << "";
    QTest::addRow("wildcard station") << "mqtt://h/telsoren/#" << false << "" << 0 << "";
    QTest::addRow("two levels") << "mqtt://h/telsoren/a/b" << false << "" << 0 << "";
    QTest::addRow("port zero") << "mqtt://h:0/telsoren/a" << false << "" << 0 << "";
    QTest::addRow("port too big") << "mqtt://h:65536/telsoren/a" << false << "" << 0 << "";
    QTest::addRow("port not a number") << "mqtt://h:x1/telsoren/a" << false << "" << 0 << "";
    QTest::addRow("no host") << "mqtt://:1883/telsoren/a" << false << "" << 0 << "";
}

void tst_NetCore::remoteLinkUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, valid);
    std::string error;
    const auto address = ParseRemoteLinkUrl(url.toStdString(), &error);
    QCOMPARE(address.has_value(), valid);
    if (!valid) {
        // Every refused URL comes with an error text.
        QVERIFY(!error.empty());
        return;
    }
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, station);
    QCOMPARE(QString::fromStdString(address->host), host);
    QCOMPARE(int(address->port), port);
    QCOMPARE(QString::fromStdString(address->station), station);
    // RemoteLinkUrl builds a URL that parses back to the same station; the error pointer may be
    // null.
    QCOMPARE(ParseRemoteLinkUrl(RemoteLinkUrl(*address), nullptr)->station, address->station);
}

void tst_NetCore::topicsNameOneStation()
{
    QCOMPARE(LinkTopic("s1"), std::string("telsoren/s1/link/rx"));
    QCOMPARE(GroupTopic("s1", TelemetryGroup::Attitude), std::string("telsoren/s1/attitude"));
    QCOMPARE(GroupOfCode(0x01), std::optional(TelemetryGroup::Attitude));
    QCOMPARE(GroupOfCode(0xF3), std::optional(TelemetryGroup::User));
    QVERIFY(!GroupOfCode(0x10).has_value());
    // Empty names, slashes, the MQTT wildcards + and #, and control characters are all refused.
    for (const char* bad : {"", "a/b", "a+", "#", "a\nb"}) {
        QVERIFY2(!IsValidStationName(bad), bad);
    }
    QVERIFY(!IsValidStationName(std::string(kStationNameMax + 1, 'a')));
    // Non-ASCII characters are allowed in station names.
    QVERIFY(IsValidStationName("飞行场1"));
}

void tst_NetCore::outboxDropsBeyondItsBoundsOncePerEpisode()
{
    // Bounds of 3 messages and 1000 bytes; whichever is hit first refuses the push.
    Outbox box(3, 1000);
    const auto message = [](size_t bytes) {
        return OutMessage{OutMessage::Kind::Mqtt, "t", std::vector<uint8_t>(bytes)};
    };
    bool wasEmpty = false;
    // wasEmpty reports whether the queue was empty before this push.
    QCOMPARE(box.Push(message(10), &wasEmpty), Outbox::Offer::Queued);
    QVERIFY(wasEmpty);
    QCOMPARE(box.Push(message(10), &wasEmpty), Outbox::Offer::Queued);
    QVERIFY(!wasEmpty);
    QCOMPARE(box.Push(message(10)), Outbox::Offer::Queued);
    // The first drop of an episode is reported as DroppedFirst and later ones as Dropped; both
    // count in Dropped().
    QCOMPARE(box.Push(message(10)), Outbox::Offer::DroppedFirst);
    QCOMPARE(box.Push(message(10)), Outbox::Offer::Dropped);
    QCOMPARE(box.Dropped(), uint64_t(2));

    // Taking some leaves the episode open; only an emptied queue ends it.
    std::vector<OutMessage> out;
    QCOMPARE(box.Take(out, 1), size_t(1));
    QCOMPARE(box.Push(message(10)), Outbox::Offer::Queued);
    // Two are waiting after the take, so one push fits and the next is dropped, still as Dropped,
    // because the episode is open.
    QCOMPARE(box.Push(message(10)), Outbox::Offer::Dropped);
    QCOMPARE(box.Take(out, 100), size_t(3));
    QCOMPARE(box.Waiting(), size_t(0));
    // The byte bound holds as the count bound does.
    QCOMPARE(box.Push(message(900)), Outbox::Offer::Queued);
    // 900 + 200 = 1100 bytes exceeds 1000; the queue was emptied, so a new episode starts and the
    // total reaches 2 + 1 + 1 = 4.
    QCOMPARE(box.Push(message(200)), Outbox::Offer::DroppedFirst);
    QCOMPARE(box.Dropped(), uint64_t(4));
}

void tst_NetCore::backoffDoublesUpToItsLongestAndStartsAgain()
{
    RetryBackoff backoff(500, 3000);
    QCOMPARE(backoff.NextDelayMs(), 500);
    QCOMPARE(backoff.NextDelayMs(), 1000);
    QCOMPARE(backoff.NextDelayMs(), 2000);
    // 500 doubles to 1000 and then 2000; the next, 4000, is capped at 3000 and stays there until
    // Reset().
    QCOMPARE(backoff.NextDelayMs(), 3000);
    QCOMPARE(backoff.NextDelayMs(), 3000);
    backoff.Reset();
    QCOMPARE(backoff.NextDelayMs(), 500);
}

void tst_NetCore::rateLimitIsPerTopic_data()
{
    QTest::addColumn<uint64_t>("periodUs");
    QTest::addColumn<uint64_t>("jitterUs");
    QTest::addColumn<int>("allowed");
    // A receive pass every 20 ms, a little early or late each time, keeps every update at 50 a second.
    QTest::addRow("pass at the rate, jittering") << uint64_t(20'000) << uint64_t(300) << 100;
    // At 1 ms apart, 2000 passes are offered and only 101 are let through.
    QTest::addRow("faster than the rate") << uint64_t(1'000) << uint64_t(0) << 101;
    // At 40 ms apart, all 50 passes are below the rate and pass.
    QTest::addRow("slower than the rate") << uint64_t(40'000) << uint64_t(0) << 50;
}

void tst_NetCore::rateLimitIsPerTopic()
{
    QFETCH(uint64_t, periodUs);
    QFETCH(uint64_t, jitterUs);
    QFETCH(int, allowed);
    // Topics 0 and 1 each get 50 a second; any other topic index is refused.
    RateLimiter limiter(2, 50);
    int passed = 0;
    bool early = false;
    for (uint64_t t = 1'000'000; t < 3'000'000; t += periodUs) {
        // Every other pass comes jitterUs early, and the rest come jitterUs late.
        early = !early;
        passed += limiter.Allow(0, early ? t - jitterUs : t + jitterUs) ? 1 : 0;
    }
    QCOMPARE(passed, allowed);
    // Each topic has its own allowance; an unknown one has none.
    QVERIFY(limiter.Allow(1, 3'000'000));
    QVERIFY(!limiter.Allow(2, 3'000'000));
    // Rate 0 removes the limit: two calls at the same instant both pass.
    limiter.SetRate(0);
    QVERIFY(limiter.Allow(0, 3'000'000));
    QVERIFY(limiter.Allow(0, 3'000'000));
}

void tst_NetCore::groupJsonGivesTheSameValuesBack()
{
    link::TelemetryState t;
    t.ANGLE_X = -12.34f;
    t.ANGLE_Y = 0.1f;
    t.ANGLE_Z = 179.99f;
    t.FLY_ARMED = true;
    t.Gps_Data.Latitude = 31.2304567;
    // USER_DATA[19] appears in the JSON as "u20"; user fields are numbered from one.
    t.USER_DATA[19] = 1.0e-7f;
    t.VOTAGE1 = 12.6f;
    t.MOTO_PWM_8 = -3;
    // Microseconds in the timestamp, compared exactly, so the JSON must keep full double
    // precision.
    const double now = 1765700000.123456;
    auto parse = [](const std::string& text) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        if (error.error != QJsonParseError::NoError) {
            qWarning() << error.errorString() << text.c_str();
        }
        return doc.object();
    };
    const QJsonObject attitude = parse(GroupJson(TelemetryGroup::Attitude, t, now));
    QCOMPARE(attitude["t"].toDouble(), now);
    QCOMPARE(float(attitude["roll"].toDouble()), t.ANGLE_X);
    QCOMPARE(float(attitude["pitch"].toDouble()), t.ANGLE_Y);
    QCOMPARE(float(attitude["yaw"].toDouble()), t.ANGLE_Z);
    QCOMPARE(attitude["armed"].toBool(), true);
    QCOMPARE(parse(GroupJson(TelemetryGroup::Gps, t, now))["lat"].toDouble(), t.Gps_Data.Latitude);
    QCOMPARE(float(parse(GroupJson(TelemetryGroup::User, t, now))["u20"].toDouble()), t.USER_DATA[19]);
    QCOMPARE(parse(GroupJson(TelemetryGroup::Motors, t, now))["m8"].toInt(), -3);
    // The station name contains a quote, which must be escaped for the JSON to parse; the group's
    // values sit under "voltages".
    const QJsonObject udp = parse(UdpJson(TelemetryGroup::Voltages, t, now, "场\"1"));
    QCOMPARE(udp["station"].toString(), QStringLiteral("场\"1"));
    QCOMPARE(float(udp["voltages"].toObject()["v1"].toDouble()), t.VOTAGE1);
    t.ANGLE_X = std::numeric_limits<float>::quiet_NaN();
    // JSON has no NaN, so a NaN value is written as null.
    QVERIFY(parse(GroupJson(TelemetryGroup::Attitude, t, now))["roll"].isNull());
}

void tst_NetCore::linkChunkIsALinkRecordEntry()
{
    const std::vector<uint8_t> bytes = {0xAA, 0xAA, 0x01, 0x00, 0x55};
    const std::vector<uint8_t> message = EncodeLinkChunk(123456789, bytes);
    std::vector<uint8_t> entry;
    link::AppendLinkEntry(entry, 123456789, link::LinkDirection::Received, bytes);
    // A link chunk is byte for byte the same as a Received entry of the link record.
    QCOMPARE(message, entry);
    const auto chunk = DecodeLinkChunk(message);
    QVERIFY(chunk.has_value());
    QCOMPARE(chunk->timeUs, uint64_t(123456789));
    QCOMPARE(std::vector<uint8_t>(chunk->bytes.begin(), chunk->bytes.end()), bytes);
    // A chunk one byte short is refused.
    QVERIFY(!DecodeLinkChunk(std::span(message).first(message.size() - 1)).has_value());
    std::vector<uint8_t> sent;
    link::AppendLinkEntry(sent, 1, link::LinkDirection::Sent, bytes);
    // An entry marked Sent is not taken as a chunk.
    QVERIFY(!DecodeLinkChunk(sent).has_value());
}

void tst_NetCore::remoteSourceHoldsAtMostItsBacklog()
{
    RemoteLinkSource source;
    std::vector<uint8_t> big(RemoteLinkSource::kBacklogLimit - 4, 7);
    source.Append(big);
    source.Append(std::vector<uint8_t>{1, 2, 3, 4});
    source.Append(std::vector<uint8_t>{5});
    // limit - 4 bytes plus 4 more fill the backlog exactly, so the single byte after them is the
    // one dropped.
    QCOMPARE(source.DroppedBytes(), uint64_t(1));
    QCOMPARE(source.BytesWaiting(), int(RemoteLinkSource::kBacklogLimit));
    std::vector<uint8_t> read(RemoteLinkSource::kBacklogLimit);
    QCOMPARE(source.Read(read.data(), 10), 10);
    QCOMPARE(source.Read(read.data(), int(read.size())), int(RemoteLinkSource::kBacklogLimit) - 10);
    // After the first 10 bytes are read, index limit - 11 holds the last byte kept, which is 4:
    // the newest byte, 5, was the one dropped, not the oldest.
    QCOMPARE(read[RemoteLinkSource::kBacklogLimit - 11], uint8_t(4));
    QCOMPARE(source.BytesWaiting(), 0);
}

QTEST_GUILESS_MAIN(tst_NetCore)
#include "tst_net_core.moc"
