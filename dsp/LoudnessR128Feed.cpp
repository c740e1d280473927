#include "dsp/LoudnessR128Feed.h"

#include <algorithm>
#include <cmath>

void LoudnessR128Feed::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    weighting = makeKWeighting (rate);
    length = std::max (1, (int) std::lround (rate / 10.0));
    for (int c = 0; c < 2; ++c)
    {
        resetBiquad (shelfState[c]);
        resetBiquad (highPassState[c]);
        truePeak[c].prepare (rate);
    }
    // Sub-blocks of the old rate may still wait in the ring; the consumer
    // follows the new generation and leaves them out.
    startGeneration (requestReset());
}

void LoudnessR128Feed::process (const float* left, const float* right, int count, int numChannels)
{
    takeOverReset();
    if (left == nullptr || count <= 0)
        return;
    const bool stereo = numChannels > 1 && right != nullptr;
    holdTruePeak (left, right, count, stereo);
    accumulateLoudness (left, right, count, stereo);
}

void LoudnessR128Feed::takeOverReset()
{
    const uint32_t requested = resetRequest.load (std::memory_order_acquire);
    if (requested != activeGeneration)
        startGeneration (requested);
}

void LoudnessR128Feed::startGeneration (uint32_t next)
{
    sum[0] = sum[1] = 0.0;
    filled = 0;
    heldPeak = 0.0f;
    for (auto& detector : truePeak)
        detector.startHere();
    truePeakMax.store (0.0f, std::memory_order_relaxed);
    activeGeneration = next;
    // Publishes the cleared peak with it: a reader that sees this generation
    // never sees the old peak.
    generation.store (next, std::memory_order_release);
}

void LoudnessR128Feed::holdTruePeak (const float* left, const float* right, int count, bool stereo)
{
    float peak = truePeak[0].process (left, count);
    if (stereo)
        peak = std::max (peak, truePeak[1].process (right, count));
    if (std::isfinite (peak) && peak > heldPeak)
    {
        heldPeak = peak;
        truePeakMax.store (peak, std::memory_order_relaxed);
    }
}

namespace
{
// Adds the squares of the K-weighted samples to sum, continuing the states.
void weighAndSquare (const KWeighting& k, BiquadState& shelfState, BiquadState& highPassState, const float* x, int n,
                     double& sum)
{
    // Locals stay in registers; the input cannot alias them.
    const BiquadCoeffs shelf = k.shelf, highPass = k.highPass;
    BiquadState s = shelfState, h = highPassState;
    double acc = sum;
    for (int i = 0; i < n; ++i)
    {
        const float y = processBiquad (h, highPass, processBiquad (s, shelf, x[i]));
        acc += (double) y * y;
    }
    shelfState = s;
    highPassState = h;
    sum = acc;
}

void weighAndSquareStereo (const KWeighting& k, BiquadState* shelfState, BiquadState* highPassState, const float* left,
                           const float* right, int n, double* sum)
{
    // Both channels in one loop: two independent recursions the core can
    // overlap.
    const BiquadCoeffs shelf = k.shelf, highPass = k.highPass;
    BiquadState sl = shelfState[0], hl = highPassState[0], sr = shelfState[1], hr = highPassState[1];
    double accL = sum[0], accR = sum[1];
    for (int i = 0; i < n; ++i)
    {
        const float yl = processBiquad (hl, highPass, processBiquad (sl, shelf, left[i]));
        const float yr = processBiquad (hr, highPass, processBiquad (sr, shelf, right[i]));
        accL += (double) yl * yl;
        accR += (double) yr * yr;
    }
    shelfState[0] = sl;
    highPassState[0] = hl;
    shelfState[1] = sr;
    highPassState[1] = hr;
    sum[0] = accL;
    sum[1] = accR;
}
} // namespace

void LoudnessR128Feed::accumulateLoudness (const float* left, const float* right, int count, bool stereo)
{
    for (int done = 0; done < count;)
    {
        // Up to the end of the sub-block, never across it.
        const int n = std::min (count - done, length - filled);
        if (stereo)
            weighAndSquareStereo (weighting, shelfState, highPassState, left + done, right + done, n, sum);
        else
            weighAndSquare (weighting, shelfState[0], highPassState[0], left + done, n, sum[0]);
        done += n;
        filled += n;

        if (filled == length)
        {
            LoudnessSubBlock block;
            block.meanSquare[0] = sum[0] / length;
            block.meanSquare[1] = sum[1] / length;
            block.generation = activeGeneration;
            ring.push (block); // a full ring counts the drop itself
            sum[0] = sum[1] = 0.0;
            filled = 0;
        }
    }

    // A NaN or infinity would stay in a section's feedback for good. The
    // sections start afresh, and what it reached of the unfinished sub-block
    // is dropped (a finished one that took it is read as silence).
    for (int c = 0; c < 2; ++c)
    {
        resetIfNotFinite (shelfState[c]);
        resetIfNotFinite (highPassState[c]);
    }
    if (! std::isfinite (sum[0]) || ! std::isfinite (sum[1]))
        sum[0] = sum[1] = 0.0;
}
