#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "views/waveform/arrival_times.h"

namespace telsoren::views {

// What happened at a marker. The values are stored in link records and chart sidecars: never renumber.
enum class WaveMarkerKind : uint8_t {
    PidWrite = 1,     ///< text: group, result and the written gains
    Calibration = 2,  ///< text: the command's caption
    Armed = 3,
    Disarmed = 4,
    PortOpened = 5,
    PortClosed = 6,
    PortLost = 7,
    BadSums = 8,      ///< text: bad sums in the second
    ReplayStart = 9,  ///< text: the record's file name
    User = 10,        ///< text: what the user typed, if anything
};

// Kinds that the receive pass finds in the data itself, and so finds again when a record is played:
// a record keeps only the others.
bool WaveMarkerFromData(WaveMarkerKind kind);
bool ValidWaveMarkerKind(int kind);
// Short Chinese label drawn at the line (UTF-8).
std::string_view WaveMarkerLabel(WaveMarkerKind kind);

struct WaveMarker {
    int32_t x = 0;  ///< sample index
    WaveMarkerKind kind = WaveMarkerKind::User;
    std::string text;  ///< UTF-8, at most kMaxTextBytes
    bool operator==(const WaveMarker&) const = default;
};

// The markers of a recording in ascending x; a handful a minute, so a plain vector.
class WaveMarkers {
public:
    static constexpr size_t kMaxTextBytes = 200;

    // Keeps x order (a marker for an earlier index goes before later ones); text is cut to kMaxTextBytes
    // at a character boundary.
    void Add(WaveMarker marker);
    void Clear() { m_markers.clear(); }
    const std::vector<WaveMarker>& All() const { return m_markers; }
    size_t Size() const { return m_markers.size(); }
    // The markers with xmin <= x <= xmax.
    std::span<const WaveMarker> In(double xmin, double xmax) const;
    // The last marker with x <= at, else null.
    const WaveMarker* LastAtOrBefore(int32_t at) const;

private:
    std::vector<WaveMarker> m_markers;
};

// Says when bad sums come faster than a threshold: at most once per burst, when a whole second counted
// more than `threshold` of them after a second that did not.
class BadSumBurst {
public:
    static constexpr uint64_t kDefaultThreshold = 10;
    static constexpr int64_t kSecondMs = 1000;

    explicit BadSumBurst(uint64_t threshold = kDefaultThreshold) : m_threshold(threshold) {}
    // total: bad sums counted so far (a total that falls starts the count again); returns the count of
    // the second that just began a burst.
    std::optional<uint64_t> Update(uint64_t total, int64_t nowMs);

private:
    uint64_t m_threshold;
    bool m_started = false;
    int64_t m_secondStartMs = 0;
    uint64_t m_secondStartTotal = 0;
    bool m_inBurst = false;
};

// A chart's sidecar (the chart's name + ".markers"): UTF-8 text, so that the chart format stays as
// it is and a reader of charts needs nothing new.
//   TelsorenWaveMarkers 1
//   M <x> <kind> <text, with \\ \n escaped>
//   A <first x> <first time µs> <step µs> <step µs> ...   (at most 64 indices a line)
std::string WriteWaveSidecar(const WaveMarkers& markers, const ArrivalTimes& arrivals);
// False when the text is not a sidecar of a version this reader knows; lines it cannot read are skipped.
bool ParseWaveSidecar(std::string_view text, WaveMarkers& markers, ArrivalTimes& arrivals);

}  // namespace telsoren::views
