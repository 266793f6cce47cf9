#include <qcustomplot.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <algorithm>
#include <map>

#include "../../fcconfig/fc_app_fixture.h"
#include "link/link_record.h"
#include "link/pid_table.h"
#include "views/waveform/waveform_window.h"

using namespace telsoren;
using fcconfig_test::FcAppFixture;
using views::WaveMarker;
using views::WaveMarkerKind;

namespace {

constexpr int kAltCsbChannel = 13;  // the status message's ultrasonic altitude: 0.05 m disarmed, above 1 m armed

std::vector<WaveMarker> OfKind(const views::WaveMarkers& markers, WaveMarkerKind kind)
{
    std::vector<WaveMarker> found;
    std::copy_if(markers.All().begin(), markers.All().end(), std::back_inserter(found),
                 [kind](const WaveMarker& m) { return m.kind == kind; });
    return found;
}

// The value the channel held at x: its last point at or before it.
float ValueAt(const views::WaveSeries& s, int32_t x)
{
    const size_t after = s.UpperBound(x);
    return after == 0 ? -1.0f : s.Y(after - 1);
}

// Markers that a record keeps, as index offsets from the first PID write: a replay must give the same.
std::map<int, std::vector<int32_t>> RecordedOffsets(const views::WaveMarkers& markers)
{
    const auto pid = OfKind(markers, WaveMarkerKind::PidWrite);
    std::map<int, std::vector<int32_t>> offsets;
    if (pid.empty()) {
        return offsets;
    }
    for (const WaveMarker& m : markers.All()) {
        if (m.kind == WaveMarkerKind::PidWrite || m.kind == WaveMarkerKind::Calibration ||
            m.kind == WaveMarkerKind::User || m.kind == WaveMarkerKind::Armed) {
            offsets[int(m.kind)].push_back(m.x - pid.front().x);
        }
    }
    return offsets;
}

}  // namespace

class tst_WaveMarkersInApp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void liveEventsLandAtTheirSampleIndex();

private:
    views::TForm_wave* Wave() { return static_cast<views::TForm_wave*>(m_fc->Window("TForm_wave")); }
    int32_t Index() { return m_fc->App().State().WaveSampleIndex; }
    QStringList Log() { return m_fc->Log(); }

    std::unique_ptr<FcAppFixture> m_fc;
};

void tst_WaveMarkersInApp::init() { m_fc = std::make_unique<FcAppFixture>(); }

void tst_WaveMarkersInApp::cleanup() { m_fc.reset(); }

// One flight against the simulator: each event is marked at the sample index where it happened, the
// markers and arrival times come back from a saved chart, and those a record keeps come back, at the same
// distances, when it is played.
void tst_WaveMarkersInApp::liveEventsLandAtTheirSampleIndex()
{
    fcsim::SimConfig config;
    QVERIFY(m_fc->Start(config));
    app::TForm_main& main = m_fc->App().MainWindow();
    main.SetOn(app::FunctionSwitch::FlyWaveShow, true);
    views::TForm_wave* wave = Wave();
    QTRY_VERIFY(Index() > 100);
    QCOMPARE(OfKind(wave->Markers(), WaveMarkerKind::PortOpened).size(), size_t(1));

    auto* record = telsoren::testing::FindControl<QAbstractButton>(main, QStringLiteral("btn_linkrecord"));
    record->click();
    QVERIFY(m_fc->App().Session().Recording());
    const QString recordPath = m_fc->App().Session().RecordPath();

    // A PID write: one marker per group with its result and the gains it carried.
    const auto names = link::PidTable::Names();
    for (int i = 0; i < 3; ++i) {
        m_fc->Control<QSpinBox>("TForm_set", std::string(names[size_t(i)]).c_str())->setValue(111 * (i + 1));
    }
    int32_t before = Index();
    m_fc->Click("TForm_set", "btn_write_pidset");
    QTRY_COMPARE_WITH_TIMEOUT(OfKind(wave->Markers(), WaveMarkerKind::PidWrite).size(), size_t(6), 20000);
    int32_t after = Index();
    const auto pid = OfKind(wave->Markers(), WaveMarkerKind::PidWrite);
    for (size_t k = 0; k < pid.size(); ++k) {
        QVERIFY2(pid[k].x >= before && pid[k].x <= after, qPrintable(QString::number(pid[k].x)));
        QVERIFY2(QString::fromStdString(pid[k].text).startsWith(QStringLiteral("组%1 成功 ").arg(k + 1)),
                 pid[k].text.c_str());
    }
    QVERIFY2(QString::fromStdString(pid[0].text).startsWith(QStringLiteral("组1 成功 111/222/333 ")),
             pid[0].text.c_str());

    before = Index();
    m_fc->Click("TForm_set", "btn_calacc");
    after = Index();
    const auto calibration = OfKind(wave->Markers(), WaveMarkerKind::Calibration);
    QCOMPARE(calibration.size(), size_t(1));
    QCOMPARE(QString::fromStdString(calibration[0].text), QStringLiteral("加速度矫正"));
    QVERIFY(calibration[0].x >= before && calibration[0].x <= after);

    wave->show();
    QTest::keyClick(wave->Plot(), Qt::Key_M);
    QCOMPARE(OfKind(wave->Markers(), WaveMarkerKind::User).size(), size_t(1));

    // The simulator arms 8 s after it starts: the marker sits on the first status frame that says so.
    QTRY_VERIFY_WITH_TIMEOUT(!OfKind(wave->Markers(), WaveMarkerKind::Armed).empty(), 20000);
    const int32_t armedAt = OfKind(wave->Markers(), WaveMarkerKind::Armed).front().x;
    const views::WaveSeries& altitude = wave->Series(kAltCsbChannel);
    QVERIFY2(ValueAt(altitude, armedAt) > 0.5f, qPrintable(QString::number(ValueAt(altitude, armedAt))));
    QVERIFY2(ValueAt(altitude, armedAt - 1) < 0.1f, qPrintable(QString::number(ValueAt(altitude, armedAt - 1))));
    QVERIFY(OfKind(wave->Markers(), WaveMarkerKind::Disarmed).empty());

    record->click();
    QTRY_VERIFY(Log().contains(QStringLiteral("链路记录已保存：") + recordPath));
    const auto liveOffsets = RecordedOffsets(wave->Markers());

    // A saved chart takes its markers and arrival times along.
    const QString chart = m_fc->FilePath(QStringLiteral("flight.tee"));
    QSignalSpy finished(wave, &views::TForm_wave::chartFinished);
    // The save takes what is there when it starts; what comes meanwhile waits and is not in the file.
    const std::vector<WaveMarker> saved = wave->Markers().All();
    const int32_t savedEnd = wave->Arrivals().EndX();
    std::vector<int64_t> savedTimes;
    for (int32_t x = wave->Arrivals().FirstX(); x < savedEnd; ++x) {
        savedTimes.push_back(wave->ArrivalUs(x));
    }
    QVERIFY(savedTimes.size() > 100);
    QVERIFY(wave->SaveChart(chart, true));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QVERIFY(finished.at(0).at(0).toBool());
    QVERIFY(QFileInfo::exists(views::TForm_wave::SidecarFileName(chart)));
    // Nothing new may reach the chart that is read back.
    main.SetOn(app::FunctionSwitch::FlyWaveShow, false);
    wave->ClearWaveform();
    QVERIFY(wave->Markers().All().empty());
    QVERIFY(wave->ReadChart(chart, true));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
    QVERIFY(finished.at(1).at(0).toBool());
    QVERIFY(wave->Markers().All() == saved);
    QCOMPARE(wave->Arrivals().EndX(), savedEnd);
    for (size_t k = 0; k < savedTimes.size(); ++k) {
        QCOMPARE(wave->ArrivalUs(wave->Arrivals().FirstX() + int32_t(k)), savedTimes[k]);
    }

    // The adapter goes: closed and lost, where the data stopped.
    main.SetOn(app::FunctionSwitch::FlyWaveShow, true);
    wave->ClearWaveform();
    QTRY_VERIFY(Index() > 10);
    m_fc->UnplugAdapter();
    QTRY_COMPARE_WITH_TIMEOUT(OfKind(wave->Markers(), WaveMarkerKind::PortLost).size(), size_t(1), 10000);
    QCOMPARE(OfKind(wave->Markers(), WaveMarkerKind::PortLost).front().x, Index());
    QCOMPARE(OfKind(wave->Markers(), WaveMarkerKind::PortClosed).size(), size_t(1));

    // Played back, the record brings its markers at the same distances; arming is found in the data again.
    wave->ClearWaveform();
    app::TForm_replay& replay = m_fc->App().ReplayWindow();
    telsoren::testing::FindControl<QComboBox>(replay, QStringLiteral("cbb_replayspeed"))->setCurrentIndex(2);
    QVERIFY(replay.OpenRecord(recordPath));
    QTRY_VERIFY_WITH_TIMEOUT(m_fc->App().Session().Replay() != nullptr && m_fc->App().Session().Replay()->Finished() &&
                                 !m_fc->App().Session().Replaying(),
                             20000);
    QTRY_COMPARE(OfKind(wave->Markers(), WaveMarkerKind::User).size(), size_t(1));
    QCOMPARE(OfKind(wave->Markers(), WaveMarkerKind::ReplayStart).size(), size_t(1));
    QCOMPARE(OfKind(wave->Markers(), WaveMarkerKind::ReplayStart).front().x, 0);
    QCOMPARE(RecordedOffsets(wave->Markers()), liveOffsets);
    QCOMPARE(QString::fromStdString(OfKind(wave->Markers(), WaveMarkerKind::PidWrite).front().text),
             QString::fromStdString(pid.front().text));
}

QTEST_MAIN(tst_WaveMarkersInApp)
#include "tst_wave_markers_in_app.moc"
