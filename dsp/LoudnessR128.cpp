#include "dsp/LoudnessR128.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double integratedGateLu = -10.0;
constexpr double rangeGateLu = -20.0;
constexpr double rangeLow = 0.10;
constexpr double rangeHigh = 0.95;
} // namespace

LoudnessR128::LoudnessR128() = default;

double LoudnessR128::lufsOf (double power)
{
    if (! (power > 0.0))
        return floorLufs;
    return std::max (floorLufs, LoudnessHistogram::loudnessOf (power));
}

double LoudnessR128::truePeakMaxDb() const
{
    return std::max (floorDbtp, 20.0 * std::log10 (std::max ((double) truePeak, 1e-30)));
}

void LoudnessR128::update (LoudnessR128Feed& feed)
{
    // A generation newer than ours was started by the feed itself (prepare).
    const uint32_t feedGeneration = feed.generation.load (std::memory_order_acquire);
    if (isNewer (feedGeneration, generation))
    {
        clear();
        generation = feedGeneration;
    }

    LoudnessSubBlock block;
    while (feed.ring.pop (block))
    {
        // A reset requested straight from the feed may be taken over by the
        // audio thread while this loop runs.
        if (isNewer (block.generation, generation))
        {
            clear();
            generation = block.generation;
        }
        if (block.generation == generation)
            take (block);
        // Older ones were finished before the audio thread saw a reset.
    }

    if (histogramsChanged)
    {
        integratedPower = blocks.gatedMeanPower (integratedGateLu);
        range = shortTerms.quantileSpread (rangeGateLu, rangeLow, rangeHigh);
        histogramsChanged = false;
    }

    dropped = feed.ring.dropped();

    // Until the audio thread has taken over our reset its peak is the old one.
    if (feed.generation.load (std::memory_order_acquire) == generation)
        truePeak = feed.truePeakMax.load (std::memory_order_relaxed);
}

void LoudnessR128::reset (LoudnessR128Feed& feed)
{
    clear();
    generation = feed.requestReset();
}

void LoudnessR128::take (const LoudnessSubBlock& block)
{
    // Channel power sum with unit weights for left and right; a sub-block
    // that a NaN or infinity reached counts as silence.
    double power = block.meanSquare[0] + block.meanSquare[1];
    if (! std::isfinite (power) || ! (power >= 0.0))
        power = 0.0;

    newest = (newest + 1) % shortTermSubBlocks;
    recent[(size_t) newest] = power;
    ++measured;

    double sum = 0.0;
    for (int i = 0; i < shortTermSubBlocks; ++i)
    {
        if (i == momentarySubBlocks)
            momentaryPower = sum / momentarySubBlocks;
        sum += recent[(size_t) ((newest - i + shortTermSubBlocks) % shortTermSubBlocks)];
    }
    shortTermPower = sum / shortTermSubBlocks;

    if (measured >= momentarySubBlocks)
    {
        blocks.add (momentaryPower);
        histogramsChanged = true;
    }
    if (measured >= shortTermSubBlocks)
    {
        shortTerms.add (shortTermPower);
        histogramsChanged = true;
    }
}

void LoudnessR128::clear()
{
    recent.fill (0.0);
    newest = 0;
    measured = 0;
    blocks.clear();
    shortTerms.clear();
    histogramsChanged = false;
    momentaryPower = shortTermPower = integratedPower = range = 0.0;
    truePeak = 0.0f;
}
