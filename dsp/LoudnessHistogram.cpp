#include "dsp/LoudnessHistogram.h"

#include <algorithm>
#include <cmath>

LoudnessHistogram::LoudnessHistogram() : bins ((size_t) binCount)
{
}

double LoudnessHistogram::loudnessOf (double power)
{
    return -0.691 + 10.0 * std::log10 (power);
}

void LoudnessHistogram::add (double power)
{
    if (! std::isfinite (power) || ! (power > 0.0))
        return;
    const double lufs = loudnessOf (power);
    if (! (lufs > gateLufs))
        return;
    const int bin = std::min (binCount - 1, (int) ((lufs - gateLufs) / binLu));
    bins[(size_t) bin].count += 1;
    bins[(size_t) bin].power += power;
    total += 1;
    totalPower += power;
}

void LoudnessHistogram::clear()
{
    std::fill (bins.begin(), bins.end(), Bin {});
    total = 0;
    totalPower = 0.0;
}

int LoudnessHistogram::relativeGateBin (double relativeGateLu) const
{
    // The gate in loudness, and the first bin whose centre lies above it.
    const double gate = loudnessOf (totalPower / (double) total) + relativeGateLu;
    const double first = std::floor ((gate - gateLufs) / binLu - 0.5) + 1.0;
    return (int) std::clamp (first, 0.0, (double) binCount);
}

double LoudnessHistogram::gatedMeanPower (double relativeGateLu) const
{
    if (total == 0)
        return 0.0;
    uint64_t count = 0;
    double power = 0.0;
    for (int b = relativeGateBin (relativeGateLu); b < binCount; ++b)
    {
        count += bins[(size_t) b].count;
        power += bins[(size_t) b].power;
    }
    return count > 0 ? power / (double) count : 0.0;
}

double LoudnessHistogram::quantileSpread (double relativeGateLu, double lowQuantile, double highQuantile) const
{
    if (total == 0)
        return 0.0;
    const int first = relativeGateBin (relativeGateLu);
    uint64_t n = 0;
    for (int b = first; b < binCount; ++b)
        n += bins[(size_t) b].count;
    if (n == 0)
        return 0.0;

    // The bin holding the value of sorted index round (q (n - 1)).
    auto binOf = [&] (double q)
    {
        const auto index = (uint64_t) std::llround (q * (double) (n - 1));
        uint64_t seen = 0;
        for (int b = first; b < binCount; ++b)
        {
            seen += bins[(size_t) b].count;
            if (seen > index)
                return b;
        }
        return binCount - 1;
    };
    return (binOf (highQuantile) - binOf (lowQuantile)) * binLu;
}
