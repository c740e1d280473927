#pragma once

#include <cstdint>
#include <vector>

// The loudness of many measurement blocks, kept as counts in 0.01 LU bins
// from the -70 LUFS absolute gate up, each bin with the exact sum of its
// blocks' powers. Hours of blocks cost no more memory than seconds, the gated
// means stay exact sums of powers, and only the decision of which blocks lie
// above a relative gate or a percentile is rounded to a bin (0.01 LU).
//
// Powers are K-weighted channel-power sums (mean squares); loudness is
// -0.691 + 10 log10 (power) LUFS.
class LoudnessHistogram
{
public:
    static constexpr double gateLufs = -70.0;   // blocks at or below it are not kept
    static constexpr double ceilingLufs = 10.0; // blocks above it share the top bin
    static constexpr double binLu = 0.01;
    static constexpr int binCount = 8000;       // (ceiling - gate) / bin width
    static constexpr int groupSize = 100;       // bins per 1 LU group
    static constexpr int groupCount = binCount / groupSize;

    LoudnessHistogram(); // the only allocation

    // One block. Silent, non-finite and negative powers are left out.
    void add (double power);
    void clear();

    // Blocks kept (those above the absolute gate).
    uint64_t count() const { return total; }

    // Mean power of the kept blocks that lie above the relative gate: the
    // mean power of all kept blocks, relativeGateLu (negative) below it.
    // 0 when nothing is kept.
    double gatedMeanPower (double relativeGateLu) const;

    // Loudness of the lowQuantile-th and highQuantile-th value (0..1, the
    // sorted values indexed by round (q * (n - 1))) of the blocks above the
    // relative gate, high minus low, in LU. 0 when nothing is kept.
    double quantileSpread (double relativeGateLu, double lowQuantile, double highQuantile) const;

    static double loudnessOf (double power);

private:
    struct Bin
    {
        uint64_t count = 0;
        double power = 0.0;
    };

    // First bin whose blocks count as above the relative gate.
    int relativeGateBin (double relativeGateLu) const;
    // Count and power of the bins from first up, and the bin holding the
    // value of sorted index rank among them (binCount when there is none).
    Bin sumFrom (int first) const;
    int binOfRank (int first, uint64_t rank) const;

    // Queries walk whole 1 LU groups where they can, so a query costs about
    // two hundred steps instead of eight thousand.
    std::vector<Bin> bins;
    std::vector<Bin> groups;
    uint64_t total = 0;
    double totalPower = 0.0;
};
