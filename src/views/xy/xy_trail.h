#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "link/telemetry_state.h"

// The X-Y plot's state without its chart: the values it can plot, the two axis ranges that only widen,
// the current pair and the trail of recent pairs.
namespace telsoren::views {

inline constexpr int kXyChoiceCount = 32;

// "User_Data1" .. "User_Data20", "ACC-X" .. "MAG-Z", "Angle-ROL" .. "Angle-YAW".
std::span<const std::string_view> XyChoiceItems();
// Position of a chooser text among XyChoiceItems(), -1 when it matches none.
int XyChoicePosition(std::string_view text);
// The value of entry `choice` (0 .. kXyChoiceCount - 1); NaN for any other number.
double XyChoiceValue(const link::TelemetryState& telemetry, int choice);

struct XyPair {
    double x = 0;
    double y = 0;
    bool operator==(const XyPair&) const = default;
};

// An axis range that starts inverted (1 to -1), so the first value sets it, and then only widens.
struct XyAxisRange {
    double min = 1;
    double max = -1;
    void Reset() { *this = {}; }
    void Widen(double v)
    {
        if (!(max >= v)) {
            max = v;
        }
        if (v < min) {
            min = v;
        }
    }
    bool operator==(const XyAxisRange&) const = default;
};

class XyTrail {
public:
    static constexpr int kDefaultLimit = 500;

    // One sample: widens both axes, makes (x, y) the current pair and appends it to the trail, which keeps
    // at most Limit() + 1 pairs; a trail already longer than that (the limit was lowered) starts afresh.
    // A pair with a NaN or infinite value is dropped: it would poison the axis ranges for good.
    // False when dropped.
    bool Add(double x, double y);
    // The same as `count` calls of Add(x, y), in time bounded by the limit rather than by count. True when
    // the trail, the current pair or an axis changed: false once the trail holds nothing but this pair.
    bool AddRepeated(double x, double y, int64_t count);
    // The trail is full of copies of one pair: more of that pair change nothing.
    bool Settled() const;

    void SetLimit(int limit) { m_limit = limit; }
    int Limit() const { return m_limit; }
    void ResetXAxis() { m_x.Reset(); }
    void ResetYAxis() { m_y.Reset(); }
    const XyAxisRange& XRange() const { return m_x; }
    const XyAxisRange& YRange() const { return m_y; }

    std::optional<XyPair> Current() const { return m_current; }
    // Oldest first.
    const std::deque<XyPair>& Trail() const { return m_trail; }

private:
    int m_limit = kDefaultLimit;
    XyAxisRange m_x;
    XyAxisRange m_y;
    std::optional<XyPair> m_current;
    std::deque<XyPair> m_trail;
    size_t m_sameRun = 0;  ///< how many pairs at the trail's end equal its last one
};

// The trail as a line is drawn: a pair repeated at once after itself adds no segment, and the trail holds
// mostly such repeats (a pair for every tick of the rate, new values only every receive pass).
std::vector<XyPair> XyDrawnTrail(const std::deque<XyPair>& trail);

// The instants at which a sampling rate takes its pairs: one every interval from the start, the first one
// interval after it. Values only change between receive passes, so the pairs due since the last look can
// be taken in one go, all with the values that held meanwhile.
class XySampleClock {
public:
    // Starts counting afresh at nowMs: restarting with a new interval loses the part of an interval gone by.
    void Start(int64_t nowMs, int intervalMs);
    void Stop() { m_running = false; }
    bool Running() const { return m_running; }
    int IntervalMs() const { return m_intervalMs; }
    // Pairs that fell due after the last call and at or before nowMs; 0 while stopped.
    int64_t Due(int64_t nowMs);

private:
    bool m_running = false;
    int m_intervalMs = 1;
    int64_t m_originMs = 0;
    int64_t m_taken = 0;
};

}  // namespace telsoren::views
