// The audio thread writes a ramp into a sample history and a vectorscope
// ring while the message thread copies from both: every stretch a copy calls
// intact must be a piece of the ramp, in order, with no sample from another
// lap of the ring. Run under ThreadSanitizer as well.

#include "dsp/SampleHistory.h"
#include "dsp/ScopeRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
constexpr float rampWrap = 1 << 24; // floats count exactly up to here
float rampAt (std::uint64_t i)
{
    return (float) (i % (std::uint64_t) rampWrap);
}
bool follows (float next, float previous, float step)
{
    return next == previous + step || (previous + step >= rampWrap && next == previous + step - rampWrap);
}
} // namespace

TEST (ConcurrencySampleHistory, CopiesCalledIntactAreWholeStretchesOfTheSignal)
{
    SampleHistory history;
    ScopeRing scope;
    scope.prepare (6000.0); // a point for every sample
    std::atomic<bool> stop { false };

    std::thread audio ([&] {
        std::vector<float> block (512);
        std::uint64_t position = 0;
        while (! stop.load())
        {
            // Blocks big enough that the ring laps while a copy is under way.
            const int n = 64 + (int) (position % 449);
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = rampAt (position + (std::uint64_t) i);
            history.push (block.data(), n);
            scope.push (block.data(), block.data(), n, 2);
            position += (std::uint64_t) n;
        }
    });

    int intact = 0, broken = 0, scopeCopies = 0, scopeBroken = 0, round = 0;
    std::vector<float> copy (SampleHistory::capacity), points (2 * ScopeRing::capacity);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (700);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto end = history.written();
        // From a sliver to the whole history, which the writer laps mid-copy.
        const int count = (int) std::min<std::uint64_t> (end, SampleHistory::capacity >> (++round % 8));
        if (history.copy (end, count, copy.data()))
        {
            ++intact;
            for (int i = 1; i < count; ++i)
                if (! follows (copy[(size_t) i], copy[(size_t) i - 1], 1.0f))
                {
                    ++broken;
                    break;
                }
        }

        const int got = scope.copyLatest (points.data(), ScopeRing::capacity);
        ++scopeCopies;
        for (int p = 1; p < got; ++p)
            if (! follows (points[(size_t) (2 * p)], points[(size_t) (2 * p - 2)], 1.0f) || points[(size_t) (2 * p + 1)] != 0.0f)
            {
                ++scopeBroken;
                break;
            }
    }
    stop.store (true);
    audio.join();

    EXPECT_GT (intact, 0);
    EXPECT_EQ (broken, 0);
    EXPECT_GT (scopeCopies, 0);
    EXPECT_EQ (scopeBroken, 0);
}
