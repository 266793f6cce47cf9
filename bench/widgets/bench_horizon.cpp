// One repaint of the horizon after a new attitude, as a receive pass triggers it: the whole 350 x 350
// instrument drawn into an image.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cmath>

#include "widgets/attitude_indicator.h"

namespace {

void BM_HorizonRepaint(benchmark::State& state)
{
    telsoren::widgets::AttitudeIndicator horizon;
    horizon.resize(350, 350);
    QImage image(350, 350, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        horizon.SetRoll(30 * std::sin(step * 0.05));
        horizon.SetPitch(20 * std::cos(step * 0.07));
        horizon.SetCourse(std::fmod(step * 1.5, 360.0));
        horizon.render(&image);
        ++step;
    }
}
BENCHMARK(BM_HorizonRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
