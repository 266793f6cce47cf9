/*
 * Keeps a recording's markers sorted by sample index, spots bursts of bad sums, and writes and
 * reads the sidecar text that carries markers and arrival times beside a chart. WaveMarkers::Add
 * inserts by binary search, so In and LastAtOrBefore can search the same order. WriteWaveSidecar
 * emits a header line, one M line per marker and A lines of arrival times as steps.
 * ParseWaveSidecar clears both outputs and reads them back, with Unescaped undoing AppendEscaped
 * and TakeNumber consuming each numeric field.
 */
#include "views/waveform/wave_markers.h"

#include <algorithm>
#include <charconv>

namespace telsoren::views {

namespace {

constexpr std::string_view kSidecarMagic = "TelsorenWaveMarkers";
constexpr int kSidecarVersion = 1;
constexpr size_t kArrivalsPerLine = 64;

// Backs up from the limit past continuation bytes (10xxxxxx), so the cut lands before a
// character's lead byte. For example, a 3-byte character at bytes 199..201 with limit 200 leaves
// 199 bytes.
void CutUtf8(std::string& text, size_t limit)
{
    if (text.size() <= limit) {
        return;
    }
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
}

// Escapes only backslash, newline and carriage return, which is enough to keep each marker on one
// line; spaces stay as they are because the text is the rest of the line.
void AppendEscaped(std::string& out, std::string_view text)
{
    for (const char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
}

// A backslash followed by n or r gives that control character, and followed by anything else gives
// that character, so a doubled backslash gives one. A backslash as the last character is kept as
// it is.
std::string Unescaped(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i] == 'r' ? '\r' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// Reads a decimal integer and the spaces after it; false when there is none.
template <typename T>
bool TakeNumber(std::string_view& line, T& value)
{
    // from_chars takes no leading spaces or plus sign, so each field must start at its digit or
    // minus; the space skipping below leaves the next field ready.
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc()) {
        return false;
    }
    line.remove_prefix(static_cast<size_t>(end - line.data()));
    while (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    return true;
}

}  // namespace

bool WaveMarkerFromData(WaveMarkerKind kind)
{
    return kind == WaveMarkerKind::Armed || kind == WaveMarkerKind::Disarmed || kind == WaveMarkerKind::BadSums;
}

bool ValidWaveMarkerKind(int kind)
{
    return kind >= static_cast<int>(WaveMarkerKind::PidWrite) && kind <= static_cast<int>(WaveMarkerKind::User);
}

std::string_view WaveMarkerLabel(WaveMarkerKind kind)
{
    switch (kind) {
        case WaveMarkerKind::PidWrite:
            return "PID写入";
        case WaveMarkerKind::Calibration:
            return "校准";
        case WaveMarkerKind::Armed:
            return "解锁";
        case WaveMarkerKind::Disarmed:
            return "上锁";
        case WaveMarkerKind::PortOpened:
            return "串口打开";
        case WaveMarkerKind::PortClosed:
            return "串口关闭";
        case WaveMarkerKind::PortLost:
            return "串口断开";
        case WaveMarkerKind::BadSums:
            return "校验错误";
        case WaveMarkerKind::ReplayStart:
            return "回放开始";
        case WaveMarkerKind::User:
            return "标记";
    }
    return "?";
}

void WaveMarkers::Add(WaveMarker marker)
{
    CutUtf8(marker.text, kMaxTextBytes);
    // upper_bound places the new marker after any with the same x, so markers at equal indices
    // keep the order they were added in.
    const auto at = std::upper_bound(m_markers.begin(), m_markers.end(), marker.x,
                                     [](int32_t x, const WaveMarker& m) { return x < m.x; });
    m_markers.insert(at, std::move(marker));
}

std::span<const WaveMarker> WaveMarkers::In(double xmin, double xmax) const
{
    // lower_bound on xmin and then upper_bound on xmax from there make both ends inclusive; when
    // xmax is below xmin, last equals first and the span is empty.
    const auto first = std::lower_bound(m_markers.begin(), m_markers.end(), xmin,
                                        [](const WaveMarker& m, double x) { return m.x < x; });
    const auto last =
        std::upper_bound(first, m_markers.end(), xmax, [](double x, const WaveMarker& m) { return x < m.x; });
    return {first, last};
}

const WaveMarker* WaveMarkers::LastAtOrBefore(int32_t at) const
{
    const auto it = std::upper_bound(m_markers.begin(), m_markers.end(), at,
                                     [](int32_t x, const WaveMarker& m) { return x < m.x; });
    // upper_bound finds the first marker past at, so the one before it is the answer; there is
    // none when every marker is later.
    return it == m_markers.begin() ? nullptr : &*(it - 1);
}

std::optional<uint64_t> BadSumBurst::Update(uint64_t total, int64_t nowMs)
{
    // On the first call, or when the total falls below the second's starting total, a new second
    // starts without being judged.
    if (!m_started || total < m_secondStartTotal) {
        m_started = true;
        m_secondStartMs = nowMs;
        m_secondStartTotal = total;
        return std::nullopt;
    }
    // The window closes only after at least a second, so sparse calls make it longer.
    if (nowMs - m_secondStartMs < kSecondMs) {
        return std::nullopt;
    }
    const uint64_t count = total - m_secondStartTotal;
    m_secondStartMs = nowMs;
    m_secondStartTotal = total;
    // With threshold 10 and seconds counting 3, 15, 20, 4, 12, only 15 and 12 are returned; 20
    // continues the burst begun by 15.
    const bool burst = count > m_threshold;
    const bool began = burst && !m_inBurst;
    m_inBurst = burst;
    return began ? std::optional<uint64_t>(count) : std::nullopt;
}

std::string WriteWaveSidecar(const WaveMarkers& markers, const ArrivalTimes& arrivals)
{
    std::string out(kSidecarMagic);
    out += ' ' + std::to_string(kSidecarVersion) + '\n';
    for (const WaveMarker& m : markers.All()) {
        out += "M " + std::to_string(m.x) + ' ' + std::to_string(static_cast<int>(m.kind)) + ' ';
        AppendEscaped(out, m.text);
        out += '\n';
    }
    size_t inLine = 0;
    int64_t last = 0;
    // Each A line starts with the absolute index and time, then holds only differences from the
    // previous time; the parser rebuilds the indices as first index plus one per step. For
    // example, times 100, 150, 210 at indices 5, 6, 7 give "A 5 100 50 60".
    arrivals.ForEach([&](int32_t x, int64_t t) {
        if (inLine == 0) {
            out += "A " + std::to_string(x) + ' ' + std::to_string(t);
        } else {
            out += ' ' + std::to_string(t - last);
        }
        last = t;
        if (++inLine == kArrivalsPerLine) {
            out += '\n';
            inLine = 0;
        }
    });
    if (inLine != 0) {
        out += '\n';
    }
    return out;
}

bool ParseWaveSidecar(std::string_view text, WaveMarkers& markers, ArrivalTimes& arrivals)
{
    markers.Clear();
    arrivals.Clear();
    // find returns npos when there is no newline; the min clamps it, so a text of one line still
    // has a header.
    const size_t firstEnd = std::min(text.find('\n'), text.size());
    std::string_view head = text.substr(0, firstEnd);
    if (head.substr(0, kSidecarMagic.size()) != kSidecarMagic) {
        return false;
    }
    head.remove_prefix(kSidecarMagic.size());
    while (!head.empty() && head.front() == ' ') {
        head.remove_prefix(1);
    }
    int version = 0;
    if (!TakeNumber(head, version) || version != kSidecarVersion) {
        return false;
    }
    // When the header is the whole text, at is past the end and the loop does not run.
    size_t at = firstEnd + 1;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Strips a trailing carriage return so that files with CRLF line ends read the same.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Skips any line that is not a one-letter tag followed by a space, including empty lines.
        if (line.size() < 2 || line[1] != ' ') {
            continue;
        }
        const char tag = line[0];
        line.remove_prefix(2);
        if (tag == 'M') {
            int32_t x = 0;
            int kind = 0;
            // Markers with a negative index or an unknown kind are dropped. The text is what
            // follows the kind's trailing spaces, so its own leading spaces are lost. Add cuts the
            // text again and restores x order.
            if (TakeNumber(line, x) && x >= 0 && TakeNumber(line, kind) && ValidWaveMarkerKind(kind)) {
                markers.Add({x, static_cast<WaveMarkerKind>(kind), Unescaped(line)});
            }
        } else if (tag == 'A') {
            int32_t x = 0;
            int64_t t = 0;
            // A line whose first index is below arrivals.EndX(), or whose first time is missing,
            // is skipped whole.
            if (!TakeNumber(line, x) || x < arrivals.EndX() || !TakeNumber(line, t)) {
                continue;
            }
            arrivals.Record(x, t);
            int64_t step = 0;
            // Each further number is a step added to the running time, recorded at the next index;
            // the loop stops at the first field that is not a number.
            while (TakeNumber(line, step)) {
                t += step;
                arrivals.Record(++x, t);
            }
        }
    }
    // Returns true once the header matches, even when every line after it was skipped.
    return true;
}

}  // namespace telsoren::views
