#include "dsp/TruePeak.h"
#include "tests/dsp/DspReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
double peakDbOf (TruePeakDetector& detector, const std::vector<float>& signal, int blockSize)
{
    float peak = 0.0f;
    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
        peak = std::max (peak, detector.process (signal.data() + start, (int) std::min ((size_t) blockSize, signal.size() - start)));
    return reference::db (peak);
}

constexpr double degrees = reference::pi / 180.0;

// A sine that fades in over 20 ms: one that starts with a jump overshoots
// between its first samples, truly, and would measure the jump.
std::vector<float> fadedSine (double fs, double f, double amplitude, int count, double phase)
{
    auto x = reference::sine (fs, f, amplitude, count, 0, phase);
    const int fade = (int) (0.02 * fs);
    for (int i = 0; i < fade && i < count; ++i)
        x[(size_t) i] *= (float) (0.5 - 0.5 * std::cos (reference::pi * i / fade));
    return x;
}
} // namespace

TEST (TruePeakDetector, SinesReadTheirAmplitudeWhereverTheSamplesFall)
{
    // A sine's true peak is its amplitude; its samples can miss the crest by
    // up to 3 dB (fs/4 at 45 degrees). Accepted: +0.2 / -0.4 dB. The tones
    // at fs/4, fs/6 and fs/8 are the published true-peak test signals of the
    // loudness meter test set, generated here.
    struct Case
    {
        const char* name;
        double fs, frequency, phase, amplitudeDb;
    };
    const Case cases[] = {
        { "fs/4, 0 degrees, -6 dBFS", 48000.0, 12000.0, 0.0, -6.0 },
        { "fs/4, 45 degrees, -6 dBFS", 48000.0, 12000.0, 45.0, -6.0 },
        { "fs/6, 60 degrees, -6 dBFS", 48000.0, 8000.0, 60.0, -6.0 },
        { "fs/8, 67.5 degrees, -6 dBFS", 48000.0, 6000.0, 67.5, -6.0 },
        { "fs/4, 45 degrees, samples at 0 dBFS: +3 dBTP", 48000.0, 12000.0, 45.0, 3.0103 },
        { "fs/4, 22.5 degrees", 48000.0, 12000.0, 22.5, -1.0 },
        { "fs/4 at 44.1 kHz, 45 degrees", 44100.0, 11025.0, 45.0, -1.0 },
        { "997 Hz", 48000.0, 997.0, 10.0, -20.0 },
        { "15 kHz, 30 degrees", 48000.0, 15000.0, 30.0, -1.0 },
        // Two points a sample from 96 to 176.4 kHz, the samples alone from 192 kHz.
        { "19 kHz at 96 kHz, 2x", 96000.0, 19000.0, 40.0, -1.0 },
        { "24 kHz at 176.4 kHz, 2x", 176400.0, 24000.0, 70.0, -1.0 },
        { "5 kHz at 192 kHz, samples", 192000.0, 5000.0, 45.0, -1.0 },
    };
    for (const auto& c : cases)
    {
        const double amplitude = std::pow (10.0, c.amplitudeDb / 20.0);
        const auto signal = fadedSine (c.fs, c.frequency, amplitude, (int) (c.fs / 10), c.phase * degrees);
        TruePeakDetector detector;
        detector.prepare (c.fs);
        const double peak = peakDbOf (detector, signal, 512);
        EXPECT_LE (peak, c.amplitudeDb + 0.2) << c.name;
        EXPECT_GE (peak, c.amplitudeDb - 0.4) << c.name;
    }
}

TEST (TruePeakDetector, OversamplingFollowsTheRate)
{
    const std::pair<double, int> cases[] = { { 44100.0, 4 }, { 48000.0, 4 }, { 88200.0, 4 }, { 96000.0, 2 },
                                             { 176400.0, 2 }, { 192000.0, 1 }, { 384000.0, 1 } };
    for (auto [fs, factor] : cases)
    {
        TruePeakDetector detector;
        detector.prepare (fs);
        EXPECT_EQ (detector.oversampling(), factor) << fs;
    }
}

TEST (TruePeakDetector, NeverBelowTheSamplePeakAndTheSameInAnyBlocks)
{
    // Noise with a lone full-scale sample: the interpolated points sit off
    // the sample instants, so the sample itself must count, and in the very
    // block it arrives, whatever the block size.
    std::vector<float> signal (5000);
    uint32_t seed = 12345;
    for (auto& x : signal)
    {
        seed = seed * 1664525u + 1013904223u;
        x = 0.2f * ((float) (seed >> 8) / 16777216.0f - 0.5f);
    }
    signal[2345] = -1.0f;

    TruePeakDetector whole;
    whole.prepare (48000.0);
    const float reference = whole.process (signal.data(), (int) signal.size());
    EXPECT_GE (reference, 1.0f);

    for (int blockSize : { 1, 3, 4, 5, 13, 256, 257, 4096 })
    {
        TruePeakDetector detector;
        detector.prepare (48000.0);
        float peak = 0.0f;
        for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
            const float blockPeak = detector.process (signal.data() + start, n);
            float samplePeak = 0.0f;
            for (int i = 0; i < n; ++i)
                samplePeak = std::max (samplePeak, std::abs (signal[start + (size_t) i]));
            ASSERT_GE (blockPeak, samplePeak) << "block at " << start << " of size " << blockSize;
            peak = std::max (peak, blockPeak);
        }
        EXPECT_EQ (peak, reference) << blockSize;
    }
}

TEST (TruePeakDetector, NonFiniteSamplesNeitherRaiseNorStick)
{
    TruePeakDetector detector;
    detector.prepare (48000.0);
    const auto tone = reference::sine (48000.0, 1000.0, 0.5, 480);
    std::vector<float> bad = tone;
    bad[100] = std::nanf ("");
    EXPECT_LE (detector.process (bad.data(), (int) bad.size()), 0.6f);

    // Last in its block, so it would sit in the history of the next one.
    bad[100] = tone[100];
    bad.back() = INFINITY;
    detector.process (bad.data(), (int) bad.size());
    const float after = detector.process (tone.data(), (int) tone.size());
    EXPECT_NEAR (reference::db (after), reference::db (0.5), 0.2);
}
