#pragma once

namespace telsoren::link {

// How long the port's reader lets bytes gather before it takes them again, from what the last batch
// brought in how long. A line at the design rate waits the longest pause, so the thread wakes about 100
// times a second; a faster line waits only as long as keeps a batch well inside the terminal line's own
// 4 KB buffer, so the device never finds it full. The longest pause stays short of the receive pass's
// 20 ms, which bounds what it adds to the time from the wire to the screen.
struct ReadPace {
    static constexpr int kShortestMs = 5;
    static constexpr int kLongestMs = 10;
    static constexpr long long kBatchBytes = 1024;

    static constexpr int NextPauseMs(long long bytes, long long elapsedMicros)
    {
        if (bytes <= 0) {
            return kLongestMs;
        }
        const long long fits = kBatchBytes * (elapsedMicros > 0 ? elapsedMicros : 0) / bytes / 1000;
        return fits < kShortestMs ? kShortestMs : fits > kLongestMs ? kLongestMs : static_cast<int>(fits);
    }
};

}  // namespace telsoren::link
