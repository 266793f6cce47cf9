/*
 * Looks up where the motor bars of a frame sit, from a fixed table keyed by motor count and frame
 * layout. Each row holds a (left, top) per bar, and kHidden in the left slot marks a bar that
 * stays off. MotorLayout copies the matching row into MotorPlace values and leaves every other bar
 * at its default, hidden.
 */
#include "views/attitude/motor_layout.h"

namespace telsoren::views {

namespace {

struct Row {
    int motors;
    FrameLayout layout;
    std::array<std::array<int, 2>, kMotorBars> places;
};

// Marker used only in the left coordinate. Every real left in the table is positive, so the top
// beside a marker is ignored.
constexpr int kHidden = -1;

// (left, top) of M1 to M8 inside the 239 × 255 motor group.
constexpr std::array<Row, 6> kRows{{
    {4,
     FrameLayout::X,
     {{{175, 26}, {51, 26}, {51, 121}, {175, 121}, {kHidden, 0}, {kHidden, 0}, {kHidden, 0}, {kHidden, 0}}}},
    {4,
     FrameLayout::Plus,
     {{{113, 10}, {28, 82}, {113, 153}, {196, 82}, {kHidden, 0}, {kHidden, 0}, {kHidden, 0}, {kHidden, 0}}}},
    {6,
     FrameLayout::X,
     {{{150, 12}, {76, 12}, {25, 82}, {83, 151}, {145, 151}, {201, 82}, {kHidden, 0}, {kHidden, 0}}}},
    {6,
     FrameLayout::Plus,
     {{{113, 10}, {42, 44}, {42, 124}, {113, 158}, {185, 124}, {185, 44}, {kHidden, 0}, {kHidden, 0}}}},
    {8, FrameLayout::X, {{{145, 14}, {83, 14}, {21, 44}, {21, 124}, {83, 153}, {145, 153}, {207, 124}, {207, 44}}}},
    {8, FrameLayout::Plus, {{{113, 10}, {66, 44}, {21, 84}, {66, 124}, {113, 158}, {160, 124}, {207, 84}, {160, 44}}}},
}};

}  // namespace

std::array<MotorPlace, kMotorBars> MotorLayout(int motors, FrameLayout layout)
{
    // Value-initialised, so with no matching row (motors = 5, say) every bar comes back hidden at
    // (0, 0).
    std::array<MotorPlace, kMotorBars> places{};
    for (const Row& row : kRows) {
        if (row.motors != motors || row.layout != layout) {
            continue;
        }
        for (int i = 0; i < kMotorBars; ++i) {
            if (row.places[i][0] != kHidden) {
                places[i] = {true, row.places[i][0], row.places[i][1]};
            }
        }
    }
    return places;
}

}  // namespace telsoren::views
