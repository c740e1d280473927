#include "dsp/ScopeRing.h"

#include <gtest/gtest.h>

#include <vector>

TEST (ScopeRing, PointsAreEveryFewSamplesWhateverTheBlocksAndNewestLast)
{
    // 48 kHz: a point every 8 samples, counted across block boundaries.
    ScopeRing scope;
    scope.prepare (48000.0);
    std::vector<float> left (4000), right (4000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = (float) i;
        right[i] = -2.0f * (float) i;
    }
    const int blocks[] = { 1, 7, 8, 9, 300, 0, 3, 1000, 1 };
    size_t done = 0;
    for (int n : blocks)
    {
        scope.push (left.data() + done, right.data() + done, n, 2);
        done += (size_t) n;
    }
    const int expectedCount = (int) ((done - 1) / 8 + 1);

    std::vector<float> points (2 * 1024);
    const int got = scope.copyLatest (points.data(), 1024);
    ASSERT_EQ (got, expectedCount);
    for (int p = 0; p < got; ++p)
    {
        const float l = (float) (8 * p), r = -2.0f * l;
        ASSERT_EQ (points[(size_t) (2 * p)], 0.5f * (l + r)) << p;
        ASSERT_EQ (points[(size_t) (2 * p + 1)], 0.5f * (l - r)) << p;
    }

    // Fewer asked for: the newest ones. A mono source has no side.
    ASSERT_EQ (scope.copyLatest (points.data(), 3), 3);
    EXPECT_EQ (points[4], 0.5f * (8.0f * (expectedCount - 1)) * -1.0f);
    scope.push (left.data(), nullptr, 16, 1);
    ASSERT_EQ (scope.copyLatest (points.data(), 2), 2);
    EXPECT_EQ (points[1], 0.0f);
    EXPECT_EQ (points[3], 0.0f);
}

TEST (ScopeRing, KeepsAboutSixThousandPointsASecondAtAnyRateAndOnlyTheNewestThousand)
{
    for (const auto [rate, step] : { std::pair { 44100.0, 7 }, { 96000.0, 16 }, { 192000.0, 32 }, { 8000.0, 1 } })
    {
        ScopeRing scope;
        scope.prepare (rate);
        std::vector<float> ramp (20000);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = (float) i;
        scope.push (ramp.data(), ramp.data(), (int) ramp.size(), 2);
        std::vector<float> points (2 * 2000);
        const int got = scope.copyLatest (points.data(), 2000);
        const int total = (20000 - 1) / step + 1;
        ASSERT_EQ (got, std::min (total, ScopeRing::capacity)) << rate;
        EXPECT_EQ (points[(size_t) (2 * (got - 1))], (float) ((total - 1) * step)) << rate;
        EXPECT_EQ (points[0], (float) ((total - got) * step)) << rate;
    }
}
