#pragma once

#include <algorithm>

namespace telsoren::views {

// A rate in ticks per second as the interval of a timer channel: 1000 / rate milliseconds, truncated,
// less one, but never below 1 ms (500 gives 1 ms, 100 gives 9 ms, 1 gives 999 ms). Below 1 counts as 1.
constexpr int RateIntervalMs(int rate)
{
    const int q = 1000 / std::max(rate, 1);
    return q >= 2 ? q - 1 : 1;
}

}  // namespace telsoren::views
