/*
 * Checks the Web Mercator helpers with fixed numbers. FromWorld(ToWorld(p)) must give p back
 * within 1e-9 degrees. ToWorld divided by kTileSize must give the standard slippy tile numbers.
 * NiceStepBelow must give the largest 1, 2 or 5 times a power of ten at or below a limit.
 */
#include <QTest>
#include <cmath>

#include "map/web_mercator.h"

using namespace telsoren;

class tst_WebMercator : public QObject {
    Q_OBJECT

private slots:
    void projectionRoundTrip_data();
    void projectionRoundTrip();
    void knownTiles_data();
    void knownTiles();
    void scaleSteps_data();
    void scaleSteps();
};

void tst_WebMercator::projectionRoundTrip_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    QTest::addColumn<int>("zoom");
    QTest::addRow("the start position") << 39.9096045604975 << 116.397228240967 << 15;
    QTest::addRow("south and west") << -33.86 << -70.6 << 10;
    // 85 degrees is just inside the projection's latitude limit of about 85.05 degrees.
    QTest::addRow("near the projection's edge") << 85.0 << 179.999 << 3;
    // Tiny offsets at the deepest zoom test precision where world coordinates are largest.
    QTest::addRow("deepest zoom") << 0.000001 << -0.000001 << map::kMaxZoom;
}

void tst_WebMercator::projectionRoundTrip()
{
    QFETCH(double, lat);
    QFETCH(double, lng);
    QFETCH(int, zoom);
    const map::LatLng back = map::FromWorld(map::ToWorld({lat, lng}, zoom), zoom);
    // On failure, prints 17 significant digits so that a difference in the last places shows.
    QVERIFY2(std::abs(back.lat - lat) < 1e-9, qPrintable(QString::number(back.lat, 'g', 17)));
    QVERIFY2(std::abs(back.lng - lng) < 1e-9, qPrintable(QString::number(back.lng, 'g', 17)));
}

void tst_WebMercator::knownTiles_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("tileX");
    QTest::addColumn<int>("tileY");
    // Slippy-map tile numbers as every tile server counts them.
    QTest::addRow("Beijing at 15") << 39.9096045604975 << 116.397228240967 << 15 << 26978 << 12416;
    // At zoom 1 the world is two tiles wide, and the origin sits at x = y = kTileSize, which gives
    // tile 1, 1.
    QTest::addRow("origin at 1") << 0.0 << 0.0 << 1 << 1 << 1;
    QTest::addRow("north-west corner at 4") << 85.0 << -179.9 << 4 << 0 << 0;
}

void tst_WebMercator::knownTiles()
{
    QFETCH(double, lat);
    QFETCH(double, lng);
    QFETCH(int, zoom);
    QFETCH(int, tileX);
    QFETCH(int, tileY);
    const map::WorldPoint p = map::ToWorld({lat, lng}, zoom);
    // The cast truncates toward zero, which equals floor for these non-negative world coordinates.
    QCOMPARE(static_cast<int>(p.x / map::kTileSize), tileX);
    QCOMPARE(static_cast<int>(p.y / map::kTileSize), tileY);
}

void tst_WebMercator::scaleSteps_data()
{
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("step");
    QTest::addRow("between 1 and 2") << 1.7 << 1.0;
    QTest::addRow("between 2 and 5") << 4.99 << 2.0;
    // A limit that is itself a nice step comes back unchanged: the bound includes the limit.
    QTest::addRow("exactly 5") << 500.0 << 500.0;
    QTest::addRow("above 5") << 0.0093 << 0.005;
}

void tst_WebMercator::scaleSteps()
{
    QFETCH(double, limit);
    QFETCH(double, step);
    QCOMPARE(map::NiceStepBelow(limit), step);
}

QTEST_APPLESS_MAIN(tst_WebMercator)
#include "tst_web_mercator.moc"
