#include "dsp/LoudnessHistogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
double lufs (double power)
{
    return -0.691 + 10.0 * std::log10 (power);
}

double powerOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}

// The gating and the percentiles computed from every stored value, as the
// definitions state them.
struct Exact
{
    std::vector<double> powers; // above the absolute gate

    std::vector<double> aboveRelativeGate (double relativeLu) const
    {
        double sum = 0.0;
        for (double p : powers)
            sum += p;
        const double gate = lufs (sum / (double) powers.size()) + relativeLu;
        std::vector<double> kept;
        for (double p : powers)
            if (lufs (p) > gate)
                kept.push_back (p);
        return kept;
    }

    double gatedLufs (double relativeLu) const
    {
        const auto kept = aboveRelativeGate (relativeLu);
        double sum = 0.0;
        for (double p : kept)
            sum += p;
        return lufs (sum / (double) kept.size());
    }

    double spread (double relativeLu, double low, double high) const
    {
        std::vector<double> levels;
        for (double p : aboveRelativeGate (relativeLu))
            levels.push_back (lufs (p));
        std::sort (levels.begin(), levels.end());
        const auto at = [&] (double q) { return levels[(size_t) std::llround (q * (double) (levels.size() - 1))]; };
        return at (high) - at (low);
    }
};
} // namespace

TEST (LoudnessHistogram, GatesAndPercentilesAsTheStoredValuesDo)
{
    // Block loudness spread over the whole range, some below the absolute
    // gate, some above the top bin, some in clusters: a programme with quiet
    // and loud passages and a few overs.
    struct Case
    {
        const char* name;
        std::vector<double> levels;
    };
    std::vector<double> programme, clustered, wide;
    uint32_t seed = 99;
    auto uniform = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (double) (seed >> 8) / 16777216.0;
    };
    for (int i = 0; i < 20000; ++i)
    {
        programme.push_back (-23.0 + 6.0 * (uniform() + uniform() + uniform() - 1.5));
        if (i % 5 == 0)
            programme.push_back (-45.0 + 10.0 * uniform());
        if (i % 997 == 0)
            programme.push_back (-80.0 + 5.0 * uniform());
        clustered.push_back (i % 3 == 0 ? -30.0 : i % 3 == 1 ? -20.004 : -15.5);
        wide.push_back (-75.0 + 90.0 * uniform()); // up to +15 LUFS, beyond the top bin
    }
    const Case cases[] = { { "programme", programme }, { "three clusters", clustered }, { "wide", wide } };

    for (const auto& c : cases)
    {
        LoudnessHistogram histogram;
        Exact exact;
        for (double l : c.levels)
        {
            histogram.add (powerOf (l));
            if (l > -70.0)
                exact.powers.push_back (powerOf (l));
        }
        ASSERT_EQ (histogram.count(), exact.powers.size()) << c.name;
        EXPECT_NEAR (lufs (histogram.gatedMeanPower (-10.0)), exact.gatedLufs (-10.0), 0.005) << c.name;
        EXPECT_NEAR (lufs (histogram.gatedMeanPower (-20.0)), exact.gatedLufs (-20.0), 0.005) << c.name;
        // Values above the top bin share it, so a percentile that falls
        // there reads the bin's loudness; the median of "wide" stays below.
        if (&c != &cases[2])
        {
            EXPECT_NEAR (histogram.quantileSpread (-20.0, 0.10, 0.95), exact.spread (-20.0, 0.10, 0.95), 0.011) << c.name;
        }
        EXPECT_NEAR (histogram.quantileSpread (-20.0, 0.0, 0.5), exact.spread (-20.0, 0.0, 0.5), 0.011) << c.name;
    }
}

TEST (LoudnessHistogram, NothingKeptMeansNothingToGateOrSpread)
{
    LoudnessHistogram histogram;
    for (double p : { 0.0, -1.0, powerOf (-70.0), powerOf (-90.0), std::nan (""), (double) INFINITY })
        histogram.add (p);
    EXPECT_EQ (histogram.count(), 0u);
    EXPECT_EQ (histogram.gatedMeanPower (-10.0), 0.0);
    EXPECT_EQ (histogram.quantileSpread (-20.0, 0.1, 0.95), 0.0);

    histogram.add (powerOf (-20.0));
    histogram.clear();
    EXPECT_EQ (histogram.count(), 0u);
    EXPECT_EQ (histogram.gatedMeanPower (-10.0), 0.0);
}
