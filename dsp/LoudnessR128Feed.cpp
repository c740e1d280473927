#include "dsp/LoudnessR128Feed.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define CALYRA_FEED_SSE 1
#else
    #define CALYRA_FEED_SSE 0
#endif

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
// One K-weighting section, direct form I. The feed-forward terms and the
// older output go first, so the recursion through the newest output is one
// multiply and one subtraction: the sections run at about half the latency
// of processBiquad's order.
inline float weigh (BiquadState& s, const BiquadCoeffs& c, float x)
{
    const float y = (c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a2 * s.y2) - c.a1 * s.y1;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

#if CALYRA_FEED_SSE
// Left and right as two lanes of one vector, each section in the order of
// weigh() above, so both lanes compute exactly what weigh() computes.
struct Section
{
    __m128 b0, b1, b2, a1, a2;
    __m128 x1, x2, y1, y2;

    Section (const BiquadCoeffs& c, const BiquadState& left, const BiquadState& right)
        : b0 (_mm_set1_ps (c.b0)), b1 (_mm_set1_ps (c.b1)), b2 (_mm_set1_ps (c.b2)), a1 (_mm_set1_ps (c.a1)),
          a2 (_mm_set1_ps (c.a2)), x1 (_mm_setr_ps (left.x1, right.x1, 0, 0)), x2 (_mm_setr_ps (left.x2, right.x2, 0, 0)),
          y1 (_mm_setr_ps (left.y1, right.y1, 0, 0)), y2 (_mm_setr_ps (left.y2, right.y2, 0, 0))
    {
    }

    __m128 process (__m128 x)
    {
        const __m128 feed = _mm_sub_ps (
            _mm_add_ps (_mm_add_ps (_mm_mul_ps (b0, x), _mm_mul_ps (b1, x1)), _mm_mul_ps (b2, x2)), _mm_mul_ps (a2, y2));
        const __m128 y = _mm_sub_ps (feed, _mm_mul_ps (a1, y1));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void store (BiquadState& left, BiquadState& right) const
    {
        alignas (16) float v[4][4];
        _mm_store_ps (v[0], x1);
        _mm_store_ps (v[1], x2);
        _mm_store_ps (v[2], y1);
        _mm_store_ps (v[3], y2);
        left = { v[0][0], v[1][0], v[2][0], v[3][0] };
        right = { v[0][1], v[1][1], v[2][1], v[3][1] };
    }
};
#endif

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
        const float y = weigh (h, highPass, weigh (s, shelf, x[i]));
        acc += (double) y * y;
    }
    shelfState = s;
    highPassState = h;
    sum = acc;
}

void weighAndSquareStereo (const KWeighting& k, BiquadState* shelfState, BiquadState* highPassState, const float* left,
                           const float* right, int n, double* sum)
{
#if CALYRA_FEED_SSE
    Section shelf (k.shelf, shelfState[0], shelfState[1]);
    Section highPass (k.highPass, highPassState[0], highPassState[1]);
    __m128d acc = _mm_setr_pd (sum[0], sum[1]);
    for (int i = 0; i < n; ++i)
    {
        const __m128 x = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
        const __m128d y = _mm_cvtps_pd (highPass.process (shelf.process (x)));
        acc = _mm_add_pd (acc, _mm_mul_pd (y, y));
    }
    shelf.store (shelfState[0], shelfState[1]);
    highPass.store (highPassState[0], highPassState[1]);
    _mm_storel_pd (sum, acc);
    _mm_storeh_pd (sum + 1, acc);
#else
    weighAndSquare (k, shelfState[0], highPassState[0], left, n, sum[0]);
    weighAndSquare (k, shelfState[1], highPassState[1], right, n, sum[1]);
#endif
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
