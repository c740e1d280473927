#include "dsp/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define CALYRA_TRUE_PEAK_SSE 1
#else
    #define CALYRA_TRUE_PEAK_SSE 0
#endif

namespace
{
// The standard's 4x interpolation filter as four phases, each listed with its
// first tap on the newest sample. The 48-tap prototype is symmetric, so phase
// 3 is phase 0 reversed and phase 2 is phase 1 reversed.
constexpr double interpolator[TruePeakDetector::maxPhases][TruePeakDetector::taps] = {
    { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
      0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 },
    { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
      0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 },
    { -0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125, 0.7797851562500,
      0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000, 0.0292968750000, -0.0291748046875 },
    { -0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750, 0.9721679687500,
      0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125, 0.0109863281250, 0.0017089843750 },
};

constexpr int past = TruePeakDetector::taps - 1;
constexpr int chunk = 256;

using Taps = float[TruePeakDetector::maxPhases][TruePeakDetector::taps][4];

// Largest magnitude of sample j (the newest of line[j .. j + 11]) and of the
// points interpolated before it. Sums in the vector loop's order, so a point
// reads the same whichever loop computes it.
template <int phases>
float pointPeak (const Taps& taps, const float* line, int j, float peak)
{
    const float sample = std::abs (line[j + past]);
    peak = sample > peak ? sample : peak; // a NaN never wins
    for (int p = 0; p < phases; ++p)
    {
        float even = line[j] * taps[p][0][0];
        float odd = line[j + 1] * taps[p][1][0];
        for (int k = 2; k < TruePeakDetector::taps; k += 2)
        {
            even += line[j + k] * taps[p][k][0];
            odd += line[j + k + 1] * taps[p][k + 1][0];
        }
        const float magnitude = std::abs (even + odd);
        peak = magnitude > peak ? magnitude : peak;
    }
    return peak;
}

// Peak over the outputs for line[past + first .. past + m).
template <int phases>
float chunkPeak (const Taps& taps, const float* line, int first, int m, float peak)
{
    int j = first;
#if CALYRA_TRUE_PEAK_SSE
    // Four consecutive samples per step, one lane each: every tap is a
    // multiply-add of an unaligned window of the line with a broadcast tap.
    const __m128 signMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 best = _mm_set1_ps (peak);
    for (; j + 4 <= m; j += 4)
    {
        __m128 x[TruePeakDetector::taps];
        for (int k = 0; k < TruePeakDetector::taps; ++k)
            x[k] = _mm_loadu_ps (line + j + k);
        best = _mm_max_ps (_mm_and_ps (x[past], signMask), best);
        for (int p = 0; p < phases; ++p)
        {
            // Two partial sums halve the dependency chain.
            __m128 even = _mm_mul_ps (x[0], _mm_load_ps (taps[p][0]));
            __m128 odd = _mm_mul_ps (x[1], _mm_load_ps (taps[p][1]));
            for (int k = 2; k < TruePeakDetector::taps; k += 2)
            {
                even = _mm_add_ps (even, _mm_mul_ps (x[k], _mm_load_ps (taps[p][k])));
                odd = _mm_add_ps (odd, _mm_mul_ps (x[k + 1], _mm_load_ps (taps[p][k + 1])));
            }
            // _mm_max_ps returns its second operand when either is NaN.
            best = _mm_max_ps (_mm_and_ps (_mm_add_ps (even, odd), signMask), best);
        }
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, best);
    peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
#endif
    for (; j < m; ++j)
        peak = pointPeak<phases> (taps, line, j, peak);
    return peak;
}

template <int phases>
float blockPeak (const Taps& taps, float* history, int& uncounted, const float* samples, int count)
{
    // The history and the block laid out oldest first in one run of memory,
    // so every output is a plain dot product over a window of it.
    alignas (16) float line[past + chunk];
    std::memcpy (line, history, sizeof (float) * past);
    float peak = 0.0f;
    for (int start = 0; start < count; start += chunk)
    {
        const int m = std::min (chunk, count - start);
        std::memcpy (line + past, samples + start, sizeof (float) * (size_t) m);
        int first = 0;
        for (; first < m && uncounted > 0; ++first, --uncounted)
            peak = pointPeak<0> (taps, line, first, peak);
        peak = chunkPeak<phases> (taps, line, first, m, peak);
        std::memmove (line, line + m, sizeof (float) * past);
    }
    std::memcpy (history, line, sizeof (float) * past);
    return peak;
}
} // namespace

void TruePeakDetector::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    phases = rate < 96000.0 ? 4 : rate < 192000.0 ? 2 : 1;

    // With two points per sample, phases 0 and 2 of the 4x filter: points
    // half a sample apart.
    const int step = maxPhases / phases;
    for (int p = 0; p < maxPhases; ++p)
        for (int k = 0; k < taps; ++k)
        {
            const float tap = p < phases ? (float) interpolator[p * step][taps - 1 - k] : 0.0f;
            std::fill (std::begin (phaseTaps[p][k]), std::end (phaseTaps[p][k]), tap);
        }
    reset();
}

void TruePeakDetector::reset()
{
    std::fill (std::begin (history), std::end (history), 0.0f);
    uncounted = 0;
}

void TruePeakDetector::startHere()
{
    // The points interpolated with sample n lie 5.125 to 5.875 samples
    // before it (the filter's delay), so those of the next six samples lie
    // before the next sample.
    uncounted = taps / 2;
}

float TruePeakDetector::process (const float* samples, int count)
{
    if (samples == nullptr || count <= 0)
        return 0.0f;

    float peak = 0.0f;
    switch (phases)
    {
        case 4: peak = blockPeak<4> (phaseTaps, history, uncounted, samples, count); break;
        case 2: peak = blockPeak<2> (phaseTaps, history, uncounted, samples, count); break;
        default: peak = blockPeak<0> (phaseTaps, history, uncounted, samples, count); break;
    }

    for (float h : history)
        if (! std::isfinite (h))
        {
            reset();
            break;
        }
    return peak;
}
