#pragma once

namespace telsoren::views {

// Position of the battery gauge (0 to 100) for a voltage between the two bounds. The divisor has one volt
// more than the span; when that divisor is 0, or the result is not a number, the gauge shows 0.
int VoltageGaugePosition(float voltage, float minimum, float maximum);

}  // namespace telsoren::views
