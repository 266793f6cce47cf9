#pragma once

#include <array>

namespace telsoren::views {

enum class FrameLayout { X, Plus };

// Where one motor bar sits inside the motor group (left, top of a 20 × 78 bar), or that it is hidden.
struct MotorPlace {
    bool visible = false;
    int left = 0;
    int top = 0;
};

inline constexpr int kMotorBars = 8;
inline constexpr int kMotorBarWidth = 20;
inline constexpr int kMotorBarHeight = 78;
// The "M" and number label stands this far left of its bar and this far below the bar's top.
inline constexpr int kMotorLabelLeft = 11;
inline constexpr int kMotorLabelDown = 26;

// Motors are numbered counter-clockwise seen from above with the front at the top: in "+" motor 1 is at
// the front, in "X" at the front right. `motors` is 4, 6 or 8; any other count shows no bar.
std::array<MotorPlace, kMotorBars> MotorLayout(int motors, FrameLayout layout);

}  // namespace telsoren::views
