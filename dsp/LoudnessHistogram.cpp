#include "dsp/LoudnessHistogram.h"

#include <algorithm>
#include <cmath>

LoudnessHistogram::LoudnessHistogram() : bins ((size_t) binCount), groups ((size_t) groupCount)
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
    groups[(size_t) (bin / groupSize)].count += 1;
    groups[(size_t) (bin / groupSize)].power += power;
    total += 1;
    totalPower += power;
}

void LoudnessHistogram::clear()
{
    std::fill (bins.begin(), bins.end(), Bin {});
    std::fill (groups.begin(), groups.end(), Bin {});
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

LoudnessHistogram::Bin LoudnessHistogram::sumFrom (int first) const
{
    Bin sum;
    int b = first;
    for (; b < binCount && b % groupSize != 0; ++b)
    {
        sum.count += bins[(size_t) b].count;
        sum.power += bins[(size_t) b].power;
    }
    for (int g = b / groupSize; g < groupCount; ++g)
    {
        sum.count += groups[(size_t) g].count;
        sum.power += groups[(size_t) g].power;
    }
    return sum;
}

int LoudnessHistogram::binOfRank (int first, uint64_t rank) const
{
    uint64_t seen = 0;
    int b = first;
    for (; b < binCount && b % groupSize != 0; ++b)
        if ((seen += bins[(size_t) b].count) > rank)
            return b;
    for (int g = b / groupSize; g < groupCount; ++g)
    {
        if (seen + groups[(size_t) g].count <= rank)
        {
            seen += groups[(size_t) g].count;
            continue;
        }
        for (b = g * groupSize;; ++b)
            if ((seen += bins[(size_t) b].count) > rank)
                return b;
    }
    return binCount;
}

double LoudnessHistogram::gatedMeanPower (double relativeGateLu) const
{
    if (total == 0)
        return 0.0;
    const Bin above = sumFrom (relativeGateBin (relativeGateLu));
    return above.count > 0 ? above.power / (double) above.count : 0.0;
}

double LoudnessHistogram::quantileSpread (double relativeGateLu, double lowQuantile, double highQuantile) const
{
    if (total == 0)
        return 0.0;
    const int first = relativeGateBin (relativeGateLu);
    const uint64_t n = sumFrom (first).count;
    if (n == 0)
        return 0.0;
    // Sorted index round (q (n - 1)), as the range's definition counts.
    const auto rankOf = [n] (double q) { return (uint64_t) std::llround (q * (double) (n - 1)); };
    return (binOfRank (first, rankOf (highQuantile)) - binOfRank (first, rankOf (lowQuantile))) * binLu;
}
