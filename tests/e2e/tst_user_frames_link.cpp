/*
 * Checks the advanced receive window's user-frame decoding against the simulator. The test
 * declares layouts F1 and F4 in the window, maps seven data slots to their items, and lets the
 * simulator send for a second while the uplink assembler is polled. It then compares four results
 * with the frames the simulator reported sending, re-read with its own layout parser: USER_DATA,
 * the per-frame dump, the value display and the waveform points. Recorder gathers waveform points,
 * and SentFrames gathers the sent bytes across threads.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>
#include <bit>
#include <mutex>
#include <thread>

#include "fcsim/sim_runner.h"
#include "fcsim/user_frame_layout.h"
#include "link/general_float_text.h"
#include "link/serial_port_service.h"
#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "uplink_reader.h"
#include "views/receive/advanced_receive_window.h"
#include "widgets/radio_group.h"

using namespace telsoren;
using fcsim_test::Frame;

namespace {

struct WavePoint {
    int32_t x;
    float y;
};

// Serves as the assembler's wave sink and the port's log sink; points keeps each channel's points
// in arrival order.
class Recorder : public link::WaveSink, public link::LogSink {
public:
    std::map<int, std::vector<WavePoint>> points;
    void AppendWavePoint(int channel, int32_t x, float y) override { points[channel].push_back({x, y}); }
    void AppendLogLine(std::string_view) override {}
};

// Add runs on the simulator thread through the frame observer, and Good runs on the test thread,
// so both take the mutex.
class SentFrames {
public:
    void Add(std::span<const uint8_t> frame)
    {
        std::lock_guard lock(m_mutex);
        m_bytes.insert(m_bytes.end(), frame.begin(), frame.end());
    }
    std::vector<Frame> Good() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Frame> good;
        // Re-splits the whole byte stream on every call and keeps only frames whose checksum
        // matches.
        for (const Frame& f : fcsim_test::SplitUplink(m_bytes).frames) {
            if (f.sumOk) {
                good.push_back(f);
            }
        }
        return good;
    }

private:
    // Mutable so that the const Good can lock it.
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_bytes;
};

// Item values of a payload, read by the simulator's own layout (an oracle apart from the decoder).
std::vector<double> SentValues(const fcsim::UserFrameLayout& layout, const std::vector<uint8_t>& payload)
{
    std::vector<double> values;
    size_t at = 0;
    // Items sit back to back, high byte first; e.g. an Int16 of -1234 arrives as FB 2E, giving u =
    // 0xFB2E. The payload must hold every item's bytes.
    for (const fcsim::UserItem& item : layout.items) {
        uint32_t u = 0;
        const int size = fcsim::ItemSize(item.type);
        for (int k = 0; k < size; ++k) {
            u = (u << 8) | payload[at + static_cast<size_t>(k)];
        }
        at += static_cast<size_t>(size);
        switch (item.type) {
            case fcsim::ItemType::Uint8:
            case fcsim::ItemType::Uint16:
                values.push_back(u);
                break;
            case fcsim::ItemType::Int16:
                // Reinterprets the low 16 bits as signed: 0xFB2E becomes -1234.
                values.push_back(static_cast<int16_t>(u));
                break;
            case fcsim::ItemType::Int32:
                values.push_back(static_cast<int32_t>(u));
                break;
            case fcsim::ItemType::Float:
                // Reinterprets all 32 bits as an IEEE float.
                values.push_back(std::bit_cast<float>(u));
                break;
        }
    }
    return values;
}

}  // namespace

// The simulator's user frames, declared with the same layouts in the advanced receive window, arrive as
// the values it sent: in USER_DATA, in the value display and as waveform points.
class tst_UserFramesLink : public QObject {
    Q_OBJECT
private slots:
    void userFramesArriveAsSent();

private:
    void Declare(views::TForm_rx2& window, int frame, const fcsim::UserFrameLayout& layout);
    void MapSlot(views::TForm_rx2& window, int slot, int frame, int item);
};

// Declares one frame's item types: it selects the frame's page and waits until the window reports
// it current before editing the shared controls. Unused places get "-" and the page is then saved.
void tst_UserFramesLink::Declare(views::TForm_rx2& window, int frame, const fcsim::UserFrameLayout& layout)
{
    window.findChild<QTabBar*>("TabControl_framenum")->setCurrentIndex(frame);
    QTRY_COMPARE(window.CurrentFramePage(), frame);
    window.findChild<QCheckBox*>("ckb_framenable")->setChecked(true);
    for (int p = 0; p < link::kUserItemCount; ++p) {
        auto* box = window.findChild<QComboBox*>(QString("cbb_framedata%1").arg(p + 1));
        if (p < static_cast<int>(layout.items.size())) {
            box->setEditText(fcsim::ItemTypeName(layout.items[static_cast<size_t>(p)].type));
        } else {
            box->setEditText("-");
        }
    }
    window.findChild<QPushButton*>("btn_saveframeset")->click();
}

// Points one data slot at a frame and an item index, after waiting for the slot to become current,
// then saves.
void tst_UserFramesLink::MapSlot(views::TForm_rx2& window, int slot, int frame, int item)
{
    window.findChild<QTabBar*>("TabControl_datanum")->setCurrentIndex(slot);
    QTRY_COMPARE(window.CurrentDataSlot(), slot);
    window.findChild<widgets::RadioGroup*>("rdg_datafrom")->Click(frame);
    window.findChild<widgets::RadioGroup*>("rdg_dataaddr")->Click(item);
    window.findChild<QPushButton*>("btn_saveframeset")->click();
}

void tst_UserFramesLink::userFramesArriveAsSent()
{
    std::string why;
    const auto f1 =
        fcsim::ParseUserFrameLayout("F1@100:Int16=-1234,Uint8=counter,Float=1.5,Int32=123456789,Uint16=65000", &why);
    const auto f4 = fcsim::ParseUserFrameLayout("F4@50:Float=ramp:100:2,Int16=sine:1000:1", &why);
    QVERIFY2(f1 && f4, why.c_str());

    QTemporaryDir dir;
    link::LinkState state;
    // Each decoded frame advances the sample index once, so the final check expects 1 plus the
    // frame count.
    state.WaveSampleIndex = 1;
    Recorder recorder;
    link::StandardDecoder standard(state, {});
    link::UplinkAssembler assembler(state, standard);
    views::TForm_rx2 window(state, dir.path());
    // Standard frames go to the standard decoder, user frames to the window's decoder, and
    // waveform points to the recorder.
    assembler.SetUserFrameDecoder(&window.Decoder());
    assembler.SetWaveSink(&recorder);

    Declare(window, 0, *f1);
    Declare(window, 3, *f4);
    // Slots 0 to 4 take F1's five items and slots 5 and 6 take F4's two, which leaves slot 7
    // unmapped.
    for (int p = 0; p < 5; ++p) {
        MapSlot(window, p, 0, p);
    }
    MapSlot(window, 5, 3, 0);
    MapSlot(window, 6, 3, 1);
    // Shows the values of slot index 5, i.e. F4's first item.
    window.findChild<QCheckBox*>("sSlider_datashow")->setChecked(true);
    window.findChild<QTabBar*>("TabControl_datanum")->setCurrentIndex(5);
    QTRY_COMPARE(window.CurrentDataSlot(), 5);

    fcsim::SimConfig config;
    config.rates = {0, 0, 0, 0, 0, 0, 1};
    config.userFrames = {*f1, *f4};
    fcsim::SimRunner runner(config, {});
    const std::string linkPath = dir.filePath("fc").toStdString();
    QVERIFY2(runner.Open(linkPath, &why), why.c_str());
    SentFrames sent;
    // Records every frame the simulator emits, as the oracle for what was sent.
    runner.Simulator().SetFrameObserver([&](std::span<const uint8_t> f) { sent.Add(f); });
    link::SerialPortService port(state, recorder);
    QVERIFY(port.OpenPort(QString::fromStdString(linkPath), "500000"));
    // Open before the simulator talks, so the drain at opening loses nothing.
    QTRY_VERIFY(port.IsOpen());
    fcsim::RunControl control;
    std::thread simulator([&] { runner.Run(control, [](const std::string&) {}); });

    link::ReceiveOptions options;
    options.basicReceive = false;
    options.rxShow = true;
    options.waveShow = true;
    std::string dump;
    std::string shown;
    // Collects the pending texts after each poll and clears them, so the next poll does not add
    // them twice.
    auto tick = [&] {
        assembler.ReceivePoll(port, options);
        dump += state.pending.Rx2Text;
        shown += state.pending.DataShowText;
        state.pending.Rx2Text.clear();
        state.pending.DataShowText.clear();
    };
    QElapsedTimer clock;
    clock.start();
    // About a second of traffic, polled every 20 ms.
    while (clock.elapsed() < 1000) {
        QTest::qWait(20);
        tick();
    }
    control.stop = true;
    simulator.join();
    const uint64_t written = runner.Port().Stats().bytesWritten;
    // After the simulator stops, polling continues until the receive count equals the bytes it
    // wrote, so frames still in flight are counted too.
    QTRY_VERIFY_WITH_TIMEOUT((tick(), uint64_t(state.counters.RxCount.load()) == written), 5000);
    port.ClosePort();

    std::vector<std::vector<double>> sentF1, sentF4;
    for (const Frame& f : sent.Good()) {
        (f.code == 0xF1 ? sentF1 : sentF4).push_back(SentValues(f.code == 0xF1 ? *f1 : *f4, f.payload));
    }
    // Loose lower bounds that only prove steady traffic for both layouts.
    QVERIFY(sentF1.size() > 50);
    QVERIFY(sentF4.size() > 25);

    // The newest frame of each kind is what USER_DATA holds.
    const auto& user = state.telemetry.USER_DATA;
    QCOMPARE(user[0], -1234.0f);
    // The counter changes between frames, so only the last sent value applies.
    QCOMPARE(user[1], static_cast<float>(sentF1.back()[1]));
    QCOMPARE(user[2], 1.5f);
    // 123456789 has no exact float; the nearest is 123456792, a multiple of 8.
    QCOMPARE(user[3], 123456792.0f);
    QCOMPARE(user[4], 65000.0f);
    QCOMPARE(user[5], static_cast<float>(sentF4.back()[0]));
    QCOMPARE(user[6], static_cast<float>(sentF4.back()[1]));
    // Slot 7 has no mapping and stays zero.
    QCOMPARE(user[7], 0.0f);

    // Every frame is dumped once; the value display holds slot 6's values in order.
    QCOMPARE(static_cast<size_t>(std::count(dump.begin(), dump.end(), '\n')), sentF1.size() + sentF4.size());
    // The hex forms of -1234, 123456789 and 65000.
    QVERIFY(dump.find(" FB2E ") != std::string::npos && dump.find(" 075BCD15 FDE8 ") != std::string::npos);
    std::string expectedShown;
    for (const auto& v : sentF4) {
        // Every F4 frame's first item, in order, each on its own line.
        expectedShown += link::GeneralFloatText(static_cast<float>(v[0])) + "\r\n";
    }
    QCOMPARE(QString::fromStdString(shown), QString::fromStdString(expectedShown));

    // One waveform point per frame and mapped item, all frames sharing the sample index.
    QCOMPARE(recorder.points[1].size(), sentF1.size());
    QCOMPARE(recorder.points[6].size(), sentF4.size());
    for (size_t i = 0; i < sentF4.size(); ++i) {
        QCOMPARE(recorder.points[6][i].y, static_cast<float>(sentF4[i][0]));
        QCOMPARE(recorder.points[7][i].y, static_cast<float>(sentF4[i][1]));
    }
    // Channel 4 is slot 3, F1's Int32, which shows the same float rounding.
    QCOMPARE(recorder.points[4].back().y, 123456792.0f);
    QCOMPARE(state.WaveSampleIndex, static_cast<int32_t>(1 + sentF1.size() + sentF4.size()));
    // Channel 8 belongs to the unmapped slot 7.
    QVERIFY(recorder.points[8].empty());
}

QTEST_MAIN(tst_UserFramesLink)
#include "tst_user_frames_link.moc"
