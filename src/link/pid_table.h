#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace telsoren::link {

// The 51 PID gains as the settings window's spin edits hold them: 17 controllers of P, I and D,
// in the order the FC sends them (roll, pitch, yaw, alt, pos, pid1 .. pid12).
class PidTable {
public:
    static constexpr int kCount = 51;
    static constexpr int kMin = 0;
    static constexpr int kMax = 65500;

    // Object names of the spin edits, index for index.
    static const std::array<std::string_view, kCount>& Names();
    // Index of a spin edit's name, -1 when unknown.
    static int IndexOf(std::string_view name);

    int Value(int index) const { return m_values[static_cast<size_t>(index)]; }
    // Stores the value held to kMin..kMax, as the spin edit would; tells the observer when it changed.
    void SetValue(int index, int value);

    // Called with the index of every value that changed; the window keeps its spin edits in step.
    void SetObserver(std::function<void(int)> observer) { m_observer = std::move(observer); }

private:
    std::array<int, kCount> m_values{};
    std::function<void(int)> m_observer;
};

}  // namespace telsoren::link
