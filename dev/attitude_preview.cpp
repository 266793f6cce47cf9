// Grabs the attitude window in every motor layout while the simulated flight controller streams telemetry
// (its frames go through the real receive pass and decoder), for a person to look at.
// Usage: attitude_preview <output folder>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QRadioButton>
#include <algorithm>
#include <vector>

#include "fcsim/fc_simulator.h"
#include "link/standard_decoder.h"
#include "link/uplink_assembler.h"
#include "views/attitude/attitude_window.h"
#include "views/attitude/scene_view.h"

using telsoren::link::TelemetryState;
using telsoren::views::TForm_state;

namespace {

// The simulator's uplink bytes, read by the receive pass like a port.
class SimulatedPort : public telsoren::link::ByteSource {
public:
    std::vector<uint8_t> bytes;
    bool IsOpen() const override { return true; }
    int BytesWaiting() override { return static_cast<int>(bytes.size()); }
    int Read(uint8_t* dest, int count) override
    {
        const int n = std::min(count, static_cast<int>(bytes.size()));
        std::copy_n(bytes.begin(), n, dest);
        bytes.erase(bytes.begin(), bytes.begin() + n);
        return n;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    telsoren::link::LinkState link;
    TelemetryState& telemetry = link.telemetry;
    telemetry.VOTAGE1_MIN = 10.0f;
    telemetry.VOTAGE1_MAX = 12.6f;
    telsoren::link::StandardDecoder decoder(link, {});
    telsoren::link::UplinkAssembler assembler(link, decoder);
    telsoren::link::ReceiveOptions options;
    options.basicReceive = false;
    SimulatedPort port;
    telsoren::fcsim::FcSimulator simulator(telsoren::fcsim::SimConfig{});
    int64_t now = 0;
    simulator.Start(now);
    int saves = 0;
    TForm_state window(telemetry, [&saves] { ++saves; });
    window.show();
    window.findChild<telsoren::views::SceneView*>()->FixAnimationTime(2.5);

    for (int model : {4, 6, 8}) {
        window.findChild<QRadioButton*>(QStringLiteral("rdb_flymodel_%1").arg(model))->click();
        for (const char* box : {"ckb_x", "ckb_j"}) {
            auto* check = window.findChild<QCheckBox*>(QString::fromLatin1(box));
            if (!check->isChecked()) {
                check->click();
            }
            // Ten seconds of flight per layout, in 20 ms receive passes and 80 ms refreshes.
            for (int pass = 0; pass < 500; ++pass) {
                now += 20000;
                simulator.Advance(now, port.bytes);
                assembler.ReceivePoll(port, options);
                if (pass % 4 == 0) {
                    window.Refresh();
                }
            }
            const QString name = QStringLiteral("%1/attitude_%2_%3.png")
                                     .arg(folder)
                                     .arg(model)
                                     .arg(box == std::string("ckb_x") ? "x" : "plus");
            window.grab().save(name);
        }
    }
    // The 3-D view alone at twice the size, level and then banked right with the nose up and turned east.
    telsoren::views::SceneView scene;
    scene.resize(800, 700);
    scene.FixAnimationTime(0);
    scene.SetAttitude(0, 0, 0);
    scene.grab().save(folder + QStringLiteral("/scene_level.png"));
    scene.SetAttitude(30, 20, 90);
    scene.grab().save(folder + QStringLiteral("/scene_roll30_pitch20_yaw90.png"));
    qInfo("saves on show: %d, simulated seconds: %.1f", saves, now / 1e6);
    return 0;
}
