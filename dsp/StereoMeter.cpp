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
    float h[2][taps];
    std::memcpy (h, history, sizeof (h));
    int run[2] = { clipRun[0], clipRun[1] };

    // The four phases side by side, so one pass over the history evaluates
    // all of them (each still sums its taps in order, newest first).
    float tapsByDelay[taps][phases];
    for (int p = 0; p < phases; ++p)
        for (int k = 0; k < taps; ++k)
            tapsByDelay[k][p] = interpolation[p][k];
    float peakByPhase[phases];
    std::fill (std::begin (peakByPhase), std::end (peakByPhase), truePeak.load (std::memory_order_relaxed));

    double sums[numMeans] {};
    int32_t events = 0;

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

        for (int c = 0; c < channels; ++c)
        {
            const float x = inputs[c][i];

            // A clip event is three samples in a row at full scale; a run
            // never counts twice however long it lasts.
            if (std::abs (x) >= clipThreshold)
            {
                if (run[c] < clipRunForEvent && ++run[c] == clipRunForEvent)
                    ++events;
            }
            else
            {
                run[c] = 0;
            }

            std::memmove (h[c] + 1, h[c], (taps - 1) * sizeof (float));
            h[c][0] = x;
            float acc[phases] {};
            for (int k = 0; k < taps; ++k)
                for (int p = 0; p < phases; ++p)
                    acc[p] += tapsByDelay[k][p] * h[c][k];
            for (int p = 0; p < phases; ++p)
                peakByPhase[p] = std::max (peakByPhase[p], std::abs (acc[p]));
        }
    }

    lowState[0] = low[0];
    lowState[1] = low[1];
    std::memcpy (history, h, sizeof (h));
    clipRun = { run[0], run[1] };
    float runningPeak = peakByPhase[0];
    for (int p = 1; p < phases; ++p)
        runningPeak = std::max (runningPeak, peakByPhase[p]);

    const float n = (float) count;
    const float alpha = std::clamp (n * smoothingStep, 0.0f, 1.0f);
    for (int v = 0; v < numMeans; ++v)
    {
        float value = means[(size_t) v].load (std::memory_order_relaxed);
        value += ((float) (sums[v] / count) - value) * alpha;
        means[(size_t) v].store (finiteOrZero (value));
    }
    truePeak.store (finiteOrZero (std::pow (truePeakDecay, n) * runningPeak));
    if (events > 0)
        clipEvents.fetch_add (events);

    for (auto& state : lowState)
        resetIfNotFinite (state);
    for (auto& channelHistory : history)
        if (! allFinite (channelHistory, taps))
            std::fill (std::begin (channelHistory), std::end (channelHistory), 0.0f);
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
