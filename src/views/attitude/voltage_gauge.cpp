/*
 * Maps a voltage to a gauge position from its share of the span plus one volt, truncated and
 * clamped to 0 to 100.
 */
#include "views/attitude/voltage_gauge.h"

#include <cmath>

namespace telsoren::views {

int VoltageGaugePosition(float voltage, float minimum, float maximum)
{
    const double divisor = static_cast<double>(maximum) - minimum + 1.0;
    if (divisor == 0) {
        return 0;
    }
    // Example: 11.1 V with bounds 10 and 12.6 gives 1.1 / 3.6 × 100 ≈ 30.5, so the gauge shows 30.
    const double position = std::trunc((static_cast<double>(voltage) - minimum) / divisor * 100.0);
    if (std::isnan(position)) {
        return 0;
    }
    if (position < 0) {
        return 0;
    }
    if (position > 100) {
        return 100;
    }
    return static_cast<int>(position);
}

}  // namespace telsoren::views
