#include "dsp/BandPeakMeter.h"

#include "dsp/FiniteGuard.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double crossoverQ = 0.7071;
constexpr double lowestHighPassHz = 20.0; // a lower edge at or below this needs no high-pass
} // namespace

void BandPeakMeter::setBands (double sampleRate, const double* crossovers, int numCrossovers)
{
    staged.stage ([&] (Split& split)
    {
        const int count = std::clamp (numCrossovers + 1, 1, maxBands);
        split.count = count;
        split.bands.fill (Band {});
        for (int i = 0; i < count; ++i)
        {
            const double lower = i == 0 ? 0.0 : crossovers[i - 1];
            const double upper = i == count - 1 ? 0.0 : crossovers[i];
            auto& band = split.bands[(size_t) i];
            band.hasHighPass = lower > lowestHighPassHz;
            band.hasLowPass = upper > 0.0;
            if (band.hasHighPass)
                band.highPass = makeHighPass (sampleRate, lower, crossoverQ);
            if (band.hasLowPass)
                band.lowPass = makeLowPass (sampleRate, upper, crossoverQ);
        }
    });
}

void BandPeakMeter::takeOverStagedBands()
{
    // Filter states carry over: a moved edge glides rather than restarts.
    staged.takeOver ([this] (const Split& split)
    {
        liveBands = split.bands;
        liveCount.store (split.count);
    });
}

void BandPeakMeter::process (const float* samples, int count)
{
    if (count <= 0 || samples == nullptr)
        return;

    takeOverStagedBands();

    const int bands = std::min (std::max (liveCount.load (std::memory_order_relaxed), 1), maxBands);
    for (int b = 0; b < bands; ++b)
    {
        // Local copies stay in registers; members might alias the input.
        const Band band = liveBands[(size_t) b];
        auto s = states[(size_t) b];
        const float d = decay;
        float v = peaks[(size_t) b].load (std::memory_order_relaxed);
        for (int i = 0; i < count; ++i)
        {
            float y = samples[i];
            if (band.hasHighPass)
                y = processBiquad (s[1], band.highPass, processBiquad (s[0], band.highPass, y));
            if (band.hasLowPass)
                y = processBiquad (s[3], band.lowPass, processBiquad (s[2], band.lowPass, y));
            const float magnitude = std::abs (y);
            v = magnitude > v ? magnitude : v * d;
        }
        peaks[(size_t) b].store (finiteOrZero (v));
        for (auto& state : s)
            resetIfNotFinite (state);
        states[(size_t) b] = s;
    }
}

void BandPeakMeter::setDecay (double sampleRate)
{
    decay = (float) std::exp (-1.0 / (std::max (sampleRate, 1.0) * 1.5));
}

void BandPeakMeter::reset()
{
    for (auto& p : peaks)
        p.store (0.0f);
    for (auto& band : states)
        for (auto& state : band)
            resetBiquad (state);
}

float BandPeakMeter::peakDb (int band) const
{
    const float v = peaks[(size_t) band].load();
    return v > 1e-6f ? std::max (20.0f * std::log10 (v), -100.0f) : -100.0f;
}
