#include "dsp/BandPeakMeter.h"
#include "dsp/HitDetector.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/StereoMeter.h"
#include "tests/dsp/DspReference.h"

#include <gtest/gtest.h>

// One NaN or infinite sample must not leave a meter reading silence (or NaN)
// until the next prepare: the block that carried it may read oddly, the next
// one reads the signal again.
TEST (MeterRecovery, EveryMeterReadsASignalOneBlockAfterANonFiniteSample)
{
    const double fs = 48000.0;
    const int block = 9600;
    // Kick-region and click-region bursts so both hit detectors see a hit.
    std::vector<float> signal ((size_t) block * 3, 0.0f);
    for (int b = 0; b < 3; ++b)
    {
        const auto low = reference::sine (fs, 70.0, 0.3, block / 2);
        const auto high = reference::sine (fs, 3000.0, 0.3, block / 2);
        for (int i = 0; i < block / 2; ++i)
            signal[(size_t) (b * block + i)] = low[(size_t) i] + high[(size_t) i];
    }

    const float bad[] = { std::nanf (""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    for (float x : bad)
    {
        LoudnessMeter loudness;
        StereoMeter stereo;
        HitDetector hitLow, hitHigh;
        BandPeakMeter bands;
        loudness.prepare (fs);
        stereo.prepare (fs);
        hitLow.prepare (fs, 45.0, 110.0);
        hitHigh.prepare (fs, 1500.0, 5000.0);
        bands.setDecay (fs);
        bands.reset();
        const double crossovers[] = { 200.0, 2000.0 };
        bands.setBands (fs, crossovers, 2);

        auto run = [&] (const float* samples)
        {
            loudness.process (samples, block);
            stereo.process (samples, samples, block, 2);
            hitLow.process (samples, block);
            hitHigh.process (samples, block);
            bands.process (samples, block);
        };
        auto readOuts = [&]
        {
            return std::vector<std::pair<const char*, float>> {
                { "peak", loudness.peakDb() },
                { "rms", loudness.rmsDb() },
                { "lufs", loudness.lufs() },
                { "corr", stereo.correlation() },
                { "corr low", stereo.correlationLow() },
                { "true peak", stereo.truePeakDb() },
                { "hit low", hitLow.levelDb() },
                { "hit high", hitHigh.levelDb() },
                { "band 0", bands.peakDb (0) },
                { "band 1", bands.peakDb (1) },
                { "band 2", bands.peakDb (2) },
            };
        };

        run (signal.data());
        auto poisoned = std::vector<float> (signal.begin() + block, signal.begin() + 2 * block);
        poisoned[50] = x;
        run (poisoned.data());
        for (const auto& [name, value] : readOuts())
            EXPECT_FALSE (std::isnan (value)) << name << " after " << x;

        run (signal.data() + 2 * block);
        for (const auto& [name, value] : readOuts())
        {
            EXPECT_TRUE (std::isfinite (value)) << name << " after " << x;
            EXPECT_GT (value, name[0] == 'c' ? 0.9f : -60.0f) << name << " after " << x;
        }
    }
}
