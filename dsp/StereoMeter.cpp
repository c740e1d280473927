#include "dsp/StereoMeter.h"

#include "dsp/FiniteGuard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float clipThreshold = 0.999f;
constexpr int clipRunForEvent = 3;
constexpr double pi = 3.141592653589793;

float powerRatioDb (float numerator, float denominator)
{
    return (float) (10.0 * std::log10 (std::max ((double) numerator, 1e-12) / std::max ((double) denominator, 1e-12)));
}

float correlationOf (float lr, float ll, float rr)
{
    const double c = lr / std::sqrt (std::max ((double) ll * rr, 1e-12));
    return (float) std::clamp (c, -1.0, 1.0);
}

bool allFinite (const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (! std::isfinite (values[i]))
            return false;
    return true;
}
} // namespace

void StereoMeter::prepare (double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    smoothingStep = (float) (1.0 - std::exp (-1.0 / rate));
    truePeakDecay = (float) std::exp (-1.0 / (0.35 * rate));
    lowPass = makeLowPass (rate, 150.0, 0.70710678);

    // Windowed-sinc interpolators for the points 3.5, 3.75, 4.0 and 4.25
    // samples back, each normalised to unity gain at DC.
    for (int p = 0; p < phases; ++p)
    {
        double tap[taps];
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            const double a = k - 3.5 - 0.25 * p;
            const double s = std::abs (a) < 1e-9 ? 1.0 : std::sin (pi * a) / (pi * a);
            const double w = 0.5 * (1.0 + std::cos (pi * a / 4.0));
            tap[k] = s * w;
            sum += tap[k];
        }
        for (int k = 0; k < taps; ++k)
            interpolation[p][k] = (float) (sum > 1e-9 ? tap[k] / sum : tap[k]);
    }

    reset();
}

void StereoMeter::process (const float* left, const float* right, int count, int numChannels)
{
    if (count <= 0 || left == nullptr)
        return;

    const bool stereo = numChannels > 1 && right != nullptr;
    if (! stereo)
        right = left;
    const int channels = stereo ? 2 : 1;
    const float* inputs[2] = { left, right };

    // Local copies stay in registers; members might alias the input.
    const BiquadCoeffs lowCoeffs = lowPass;
    BiquadState low[2] = { lowState[0], lowState[1] };
    int run[2] = { clipRun[0], clipRun[1] };
    double sums[numMeans] {};
    int32_t events = 0;
    float samplePeak = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        const float lowL = processBiquad (low[0], lowCoeffs, l);
        const float lowR = stereo ? processBiquad (low[1], lowCoeffs, r) : lowL;

        const float pairs[2][2] = { { l, r }, { lowL, lowR } };
        for (int band = 0; band < 2; ++band)
        {
            const float a = pairs[band][0], b = pairs[band][1];
            const double mid = (a + b) * 0.5f;
            const double side = (a - b) * 0.5f;
            double* sum = sums + band * (lowLr - lr);
            sum[lr] += (double) a * b;
            sum[ll] += (double) a * a;
            sum[rr] += (double) b * b;
            sum[mm] += mid * mid;
            sum[ss] += side * side;
        }

        // A clip event is three samples in a row at full scale; a run never
        // counts twice however long it lasts.
        for (int c = 0; c < channels; ++c)
        {
            const float magnitude = std::abs (inputs[c][i]);
            samplePeak = magnitude > samplePeak ? magnitude : samplePeak; // a NaN never wins
            if (magnitude >= clipThreshold)
            {
                if (run[c] < clipRunForEvent && ++run[c] == clipRunForEvent)
                    ++events;
            }
            else
            {
                run[c] = 0;
            }
        }
    }

    lowState[0] = low[0];
    lowState[1] = low[1];
    clipRun = { run[0], run[1] };

    // The interpolated points trail the input by about four samples, so the
    // block's own samples count too: its newest ones reach the points only
    // in the next block.
    float blockPeak = samplePeak;
    for (int c = 0; c < channels; ++c)
        blockPeak = std::max (blockPeak, truePeakOf (c, inputs[c], count));

    const float n = (float) count;
    const float alpha = std::clamp (n * smoothingStep, 0.0f, 1.0f);
    for (int v = 0; v < numMeans; ++v)
    {
        float value = means[(size_t) v].load (std::memory_order_relaxed);
        value += ((float) (sums[v] / count) - value) * alpha;
        means[(size_t) v].store (finiteOrZero (value));
    }
    // Older peaks decay over the block; this block's own peak is published
    // as it is, never decayed before anyone has seen it.
    const float held = std::pow (truePeakDecay, n) * truePeak.load (std::memory_order_relaxed);
    truePeak.store (finiteOrZero (std::max (held, blockPeak)));
    if (events > 0)
        clipEvents.fetch_add (events);

    for (auto& state : lowState)
        resetIfNotFinite (state);
    for (auto& channelHistory : history)
        if (! allFinite (channelHistory, taps))
            std::fill (std::begin (channelHistory), std::end (channelHistory), 0.0f);
}

float StereoMeter::truePeakOf (int channel, const float* x, int count)
{
    // The channel's history and the block laid out oldest first in one run of
    // memory, so each interpolated point is a plain 8-tap FIR over it and the
    // compiler can compute several points at once. Each point still sums its
    // taps from the newest sample back.
    constexpr int chunk = 256;
    constexpr int past = taps - 1;
    float line[past + chunk];
    float points[chunk];
    float* h = history[channel];
    for (int k = 0; k < past; ++k)
        line[past - 1 - k] = h[k];

    float lanes[4] {};
    for (int start = 0; start < count; start += chunk)
    {
        const int m = std::min (chunk, count - start);
        std::copy (x + start, x + start + m, line + past);
        for (int p = 0; p < phases; ++p)
        {
            const float* tap = interpolation[p];
            for (int i = 0; i < m; ++i)
            {
                const float* newest = line + past + i;
                float acc = 0.0f;
                for (int k = 0; k < taps; ++k)
                    acc += tap[k] * newest[-k];
                points[i] = acc;
            }
            int i = 0;
            for (; i + 4 <= m; i += 4)
                for (int j = 0; j < 4; ++j)
                    lanes[j] = std::max (lanes[j], std::abs (points[i + j]));
            for (; i < m; ++i)
                lanes[0] = std::max (lanes[0], std::abs (points[i]));
        }
        if (start + m == count)
            for (int k = 0; k < taps; ++k)
                h[k] = line[past + m - 1 - k]; // newest first again
        std::copy (line + m, line + m + past, line);
    }
    return std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
}

void StereoMeter::reset()
{
    for (auto& m : means)
        m.store (0.0f);
    truePeak.store (0.0f);
    clipEvents.store (0);
    for (auto& state : lowState)
        resetBiquad (state);
    for (auto& h : history)
        std::fill (std::begin (h), std::end (h), 0.0f);
    clipRun.fill (0);
}

float StereoMeter::correlation() const
{
    return correlationOf (mean (lr), mean (ll), mean (rr));
}

float StereoMeter::correlationLow() const
{
    return correlationOf (mean (lowLr), mean (lowLl), mean (lowRr));
}

float StereoMeter::sideDb() const
{
    return powerRatioDb (mean (ss), mean (mm));
}

float StereoMeter::sideLowDb() const
{
    return powerRatioDb (mean (lowSs), mean (lowMm));
}

float StereoMeter::balanceDb() const
{
    return powerRatioDb (mean (ll), mean (rr));
}

float StereoMeter::truePeakDb() const
{
    return (float) (20.0 * std::log10 (std::max ((double) truePeak.load(), 1e-7)));
}
