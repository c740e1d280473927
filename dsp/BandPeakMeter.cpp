#include "dsp/BandPeakMeter.h"

#include "dsp/FiniteGuard.h"

#include <algorithm>
#include <cmath>

static_assert (BandPeakMeter::maxBands == 4, "one vector lane per band");

namespace
{
constexpr double crossoverQ = 0.7071;
constexpr double lowestHighPassHz = 20.0; // a lower edge at or below this needs no high-pass

using LaneStates = std::array<BiquadLaneState, 4>;

void runBandLanes (const float* samples, int count, LaneStates& s, const BiquadLaneCoeffs& highPass, const BiquadLaneCoeffs& lowPass,
                   Lanes4 hasHighPass, Lanes4 hasLowPass, Lanes4 d, Lanes4& peak)
{
    Lanes4 v = peak;
    for (int i = 0; i < count; ++i)
    {
        Lanes4 y = Lanes4::splat (samples[i]);
        y = Lanes4::select (hasHighPass, processBiquadLanes (s[1], highPass, processBiquadLanes (s[0], highPass, y)), y);
        y = Lanes4::select (hasLowPass, processBiquadLanes (s[3], lowPass, processBiquadLanes (s[2], lowPass, y)), y);
        v = Lanes4::greaterOr (Lanes4::abs (y), v, v * d);
    }
    peak = v;
}

// A single full band: no filter, only the held peak.
float runPeak (const float* samples, int count, float d, float v)
{
    for (int i = 0; i < count; ++i)
    {
        const float magnitude = std::abs (samples[i]);
        v = magnitude > v ? magnitude : v * d;
    }
    return v;
}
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
    auto band = [this] (int b) { return liveBands[(size_t) b]; };
    auto used = [bands] (int b) { return b < bands; };

    // Band b in lane b. A band without a high-pass (or low-pass) skips its
    // sections: they run, but neither their output nor their history counts.
    const BiquadLaneCoeffs highPass = laneCoeffs (band (0).highPass, band (1).highPass, band (2).highPass, band (3).highPass);
    const BiquadLaneCoeffs lowPass = laneCoeffs (band (0).lowPass, band (1).lowPass, band (2).lowPass, band (3).lowPass);
    const Lanes4 hasHighPass = Lanes4::mask (used (0) && band (0).hasHighPass, used (1) && band (1).hasHighPass,
                                             used (2) && band (2).hasHighPass, used (3) && band (3).hasHighPass);
    const Lanes4 hasLowPass = Lanes4::mask (used (0) && band (0).hasLowPass, used (1) && band (1).hasLowPass,
                                            used (2) && band (2).hasLowPass, used (3) && band (3).hasLowPass);
    const Lanes4 d = Lanes4::splat (decay);

    // Locals stay in registers; members might alias the input.
    const auto before = states;
    auto s = states;
    alignas (16) float held[maxBands];
    for (int b = 0; b < maxBands; ++b)
        held[b] = peaks[(size_t) b].load (std::memory_order_relaxed);

    bool anyFilter = false;
    for (int b = 0; b < bands; ++b)
        anyFilter = anyFilter || band (b).hasHighPass || band (b).hasLowPass;
    if (anyFilter)
    {
        Lanes4 v = Lanes4::load (held);
        runBandLanes (samples, count, s, highPass, lowPass, hasHighPass, hasLowPass, d, v);
        v.store (held);
    }
    else
        held[0] = runPeak (samples, count, decay, held[0]);

    s[0] = selectLanes (hasHighPass, s[0], before[0]);
    s[1] = selectLanes (hasHighPass, s[1], before[1]);
    s[2] = selectLanes (hasLowPass, s[2], before[2]);
    s[3] = selectLanes (hasLowPass, s[3], before[3]);

    for (int b = 0; b < bands; ++b)
    {
        peaks[(size_t) b].store (finiteOrZero (held[b]));
        for (auto& section : s)
            if (! isFinite (laneState (section, b)))
                setLaneState (section, b, BiquadState {});
    }
    states = s;
}

void BandPeakMeter::setDecay (double sampleRate)
{
    decay = (float) std::exp (-1.0 / (std::max (sampleRate, 1.0) * 1.5));
}

void BandPeakMeter::reset()
{
    for (auto& p : peaks)
        p.store (0.0f);
    states = {};
}

float BandPeakMeter::peakDb (int band) const
{
    const float v = peaks[(size_t) band].load();
    return v > 1e-6f ? std::max (20.0f * std::log10 (v), -100.0f) : -100.0f;
}
