#include "dsp/LoudnessMeter.h"

#include "dsp/FiniteGuard.h"

#include <algorithm>
#include <cmath>

static_assert (std::atomic<float>::is_always_lock_free, "the ring is shared without locks");

void LoudnessMeter::prepare (double newSampleRate)
{
    const double rate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    sampleRate.store (rate);

    // K-weighting: a +4 dB high shelf at 1500 Hz, then a 38 Hz high-pass
    // (Q 0.5, so alpha is sin w). Both frequencies are fixed and used as they are.
    shelf = designBiquad (BiquadShape::highShelf, rate, 1500.0, 4.0, 0.7071);
    highPass = designBiquad (BiquadShape::highPass, rate, 38.0, 0.0, 0.5);

    resetBiquad (shelfState);
    resetBiquad (hpState);
    resetLevels();
    for (auto& sample : ring)
        sample.store (0.0f, std::memory_order_relaxed);
    writeIndex.store (0);
}

void LoudnessMeter::process (const float* samples, int count)
{
    if (samples == nullptr || count < 1)
        return;

    // Local copies stay in registers; members might alias the input.
    const BiquadCoeffs shelfCoeffs = shelf, hpCoeffs = highPass;
    BiquadState shelfS = shelfState, hpS = hpState;
    int w = writeIndex.load (std::memory_order_relaxed); // this thread is the only writer
    float sum = 0.0f, sumK = 0.0f, blockPeak = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const float x = samples[i];
        const float k = processBiquad (hpS, hpCoeffs, processBiquad (shelfS, shelfCoeffs, x));
        ring[(size_t) w].store (x, std::memory_order_relaxed);
        w = (w + 1) % ringSize;
        sum += x * x;
        sumK += k * k;
        blockPeak = std::max (blockPeak, std::abs (x));
    }
    // Release: a reader that sees the new index also sees the samples behind it.
    writeIndex.store (w, std::memory_order_release);
    shelfState = shelfS;
    hpState = hpS;

    const float n = (float) count;
    const float fs = (float) sampleRate.load (std::memory_order_relaxed);

    float ms = meanSquare.load (std::memory_order_relaxed);
    ms += (sum / n - ms) * (1.0f - std::exp (-n / (0.3f * fs)));
    float kms = kMeanSquare.load (std::memory_order_relaxed);
    kms += (sumK / n - kms) * (1.0f - std::exp (-n / (3.0f * fs)));
    const float pk = std::max (peak.load (std::memory_order_relaxed) * std::exp (-n / (0.35f * fs)), blockPeak);

    meanSquare.store (finiteOrZero (ms));
    kMeanSquare.store (finiteOrZero (kms));
    peak.store (finiteOrZero (pk));

    resetIfNotFinite (shelfState);
    resetIfNotFinite (hpState);
}

void LoudnessMeter::resetLevels()
{
    peak.store (0.0f);
    meanSquare.store (0.0f);
    kMeanSquare.store (0.0f);
}

float LoudnessMeter::peakDb() const
{
    const float p = peak.load();
    return p > 1e-9f ? 20.0f * std::log10 (p) : -100.0f;
}

float LoudnessMeter::rmsDb() const
{
    const float ms = meanSquare.load();
    return ms > 1e-12f ? 10.0f * std::log10 (ms) : -100.0f;
}

float LoudnessMeter::lufs() const
{
    const float kms = kMeanSquare.load();
    return kms > 1e-12f ? 10.0f * std::log10 (kms) - 0.691f : -100.0f;
}

void LoudnessMeter::copyHistory (float* dest) const
{
    const int start = writeIndex.load (std::memory_order_acquire);
    for (int i = 0; i < ringSize; ++i)
        dest[i] = ring[(size_t) ((start + i) % ringSize)].load (std::memory_order_relaxed);
}
