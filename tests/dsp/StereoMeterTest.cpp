#include "dsp/StereoMeter.h"
#include "tests/dsp/DspReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
constexpr double fs = 48000.0;

void feed (StereoMeter& meter, const std::vector<float>& left, const std::vector<float>* right, int blockSize)
{
    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        meter.process (left.data() + start, right != nullptr ? right->data() + start : nullptr, n, right != nullptr ? 2 : 1);
    }
}

std::vector<float> scaled (const std::vector<float>& v, float gain)
{
    auto out = v;
    for (auto& x : out)
        x *= gain;
    return out;
}

// Smoothing has a 1 s time constant; 12 s settles it to well under 0.01 dB.
constexpr int settle = 12 * 48000;
} // namespace

TEST (StereoMeter, ImageReadOutsOfKnownPairs)
{
    const auto low = reference::sine (fs, 60.0, 0.3, settle);
    const auto high = reference::sine (fs, 2000.0, 0.3, settle);
    std::vector<float> lowPlusHigh (low.size()), lowMinusHigh (low.size());
    for (size_t i = 0; i < low.size(); ++i)
    {
        lowPlusHigh[i] = low[i] + high[i];
        lowMinusHigh[i] = low[i] - high[i];
    }

    struct Case
    {
        const char* name;
        std::vector<float> left, right;
        double corr, side, bal;
        double corrLo;
    };
    // lowPlusHigh has a mean square of 0.09. For R = g L the side-to-mid
    // power is ((1 - g) / (1 + g))^2.
    const Case cases[] = {
        { "identical", lowPlusHigh, lowPlusHigh, 1.0, 10.0 * std::log10 (1e-12 / 0.09), 0.0, 1.0 },
        { "right at half the left", lowPlusHigh, scaled (lowPlusHigh, 0.5f), 1.0, reference::db (0.5 / 1.5), reference::db (2.0), 1.0 },
        { "polarity flipped", lowPlusHigh, scaled (lowPlusHigh, -1.0f), -1.0, 10.0 * std::log10 (0.09 / 1e-12), 0.0, -1.0 },
        { "different frequencies", low, high, 0.0, 0.0, 0.0, 0.0 },
        // Common lows, opposite highs: the full band is uncorrelated, the lows are one.
        { "shared lows, opposite highs", lowPlusHigh, lowMinusHigh, 0.0, 0.0, 0.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        StereoMeter meter;
        meter.prepare (fs);
        feed (meter, c.left, &c.right, 512);
        EXPECT_NEAR (meter.correlation(), c.corr, 0.01) << c.name;
        EXPECT_NEAR (meter.correlationLow(), c.corrLo, 0.02) << c.name;
        EXPECT_NEAR (meter.sideDb(), c.side, 0.05) << c.name;
        EXPECT_NEAR (meter.balanceDb(), c.bal, 0.02) << c.name;
    }
}

TEST (StereoMeter, MonoInputIsFullyCorrelatedAndCentred)
{
    const auto lows = reference::sine (fs, 90.0, 0.2, settle);
    StereoMeter meter;
    meter.prepare (fs);
    feed (meter, lows, nullptr, 480);

    const double mid = 0.04 / 2.0;
    EXPECT_NEAR (meter.correlation(), 1.0, 1e-4);
    EXPECT_NEAR (meter.correlationLow(), 1.0, 1e-4);
    EXPECT_NEAR (meter.balanceDb(), 0.0, 1e-4);
    EXPECT_NEAR (meter.sideDb(), 10.0 * std::log10 (1e-12 / mid), 0.05);
    const double lowGain = reference::gainOf (reference::Shape::lowPass, fs, 150.0, 0.70710678, 90.0);
    EXPECT_NEAR (meter.sideLowDb(), 10.0 * std::log10 (1e-12 / (mid * lowGain * lowGain)), 0.05);
}

TEST (StereoMeter, SilenceReadsTheFloor)
{
    StereoMeter meter;
    meter.prepare (fs);
    for (int pass = 0; pass < 2; ++pass)
    {
        EXPECT_EQ (meter.correlation(), 0.0f);
        EXPECT_EQ (meter.correlationLow(), 0.0f);
        EXPECT_EQ (meter.sideDb(), 0.0f);
        EXPECT_EQ (meter.sideLowDb(), 0.0f);
        EXPECT_EQ (meter.balanceDb(), 0.0f);
        EXPECT_NEAR (meter.truePeakDb(), -140.0f, 1e-4);
        EXPECT_EQ (meter.clipCount(), 0);
        const std::vector<float> zeros (4096, 0.0f);
        feed (meter, zeros, &zeros, 512);
    }
}

TEST (StereoMeter, TruePeakFindsPeaksBetweenSamples)
{
    // A steady tone's published true peak is its crest, whatever the block
    // size: the hold decays only what came before the block.
    struct Case
    {
        const char* name;
        double rate, frequency, phase, amplitude;
        int blockSize, blocks;
        double tolerance;
    };
    const Case cases[] = {
        { "997 Hz at -20 dBFS", fs, 997.0, 0.0, 0.1, 512, 100, 0.02 },
        { "997 Hz in blocks of 333", fs, 997.0, 0.0, 0.1, 333, 150, 0.02 },
        { "997 Hz in blocks of 4096 at 44.1 kHz", 44100.0, 997.0, 0.0, 0.1, 4096, 20, 0.02 },
        // Every sample of this one sits 3 dB under the waveform's crest; the
        // short interpolators read up to 0.1 dB high this close to Nyquist.
        { "fs/4 at 45 degrees", fs, fs / 4.0, reference::pi / 4.0, 1.0, 512, 100, 0.15 },
        { "fs/4 at 45 degrees, -12 dBFS", fs, fs / 4.0, reference::pi / 4.0, 0.25, 512, 100, 0.15 },
        // The interpolators reach back across block boundaries.
        { "fs/4 at 45 degrees, one sample a block", fs, fs / 4.0, reference::pi / 4.0, 1.0, 1, 4800, 0.15 },
    };
    for (const auto& c : cases)
    {
        const auto signal = reference::sine (c.rate, c.frequency, c.amplitude, c.blockSize * c.blocks, 0, c.phase);
        StereoMeter meter;
        meter.prepare (c.rate);
        feed (meter, signal, &signal, c.blockSize);
        EXPECT_NEAR (meter.truePeakDb(), reference::db (c.amplitude), c.tolerance) << c.name;
    }
}

TEST (StereoMeter, PublishedTruePeakIsNeverBelowTheBlocksOwnSamplePeak)
{
    // Tones that step up and down in level, one per channel, so that fresh
    // peaks, held ones and decaying ones are all published.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const int n = (int) (1.5 * rate);
        auto left = reference::sine (rate, 997.0, 0.1, n);
        auto right = reference::sine (rate, 3100.0, 0.3, n, 0, 1.0);
        for (int i = n / 3; i < 2 * n / 3; ++i)
        {
            left[(size_t) i] *= 5.0f;
            right[(size_t) i] *= 0.2f;
        }

        for (int blockSize : { 1, 2, 3, 4, 5, 7, 64, 333, 512, 1000, 4096, 8192 })
        {
            StereoMeter meter;
            meter.prepare (rate);
            int below = 0;
            double worstDb = 0.0;
            for (int start = 0; start < n; start += blockSize)
            {
                const int count = std::min (blockSize, n - start);
                meter.process (left.data() + start, right.data() + start, count, 2);
                float samplePeak = 0.0f;
                for (int i = start; i < start + count; ++i)
                    samplePeak = std::max ({ samplePeak, std::abs (left[(size_t) i]), std::abs (right[(size_t) i]) });
                const float published = meter.truePeak.load();
                if (published < samplePeak)
                {
                    ++below;
                    worstDb = std::min (worstDb, reference::db (published / samplePeak));
                }
            }
            EXPECT_EQ (below, 0) << "blocks of " << blockSize << " at " << rate << " Hz, worst " << worstDb << " dB";
        }
    }
}

TEST (StereoMeter, ClipEventsCountRunsOfThreeFullScaleSamples)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> blocks; // fed to both channels as mono
        int events;
    };
    auto withRun = [] (int length, int runStart, int runLength, float level)
    {
        std::vector<float> v ((size_t) length, 0.1f);
        for (int i = runStart; i < runStart + runLength; ++i)
            v[(size_t) i] = level;
        return v;
    };
    std::vector<float> square (4096);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 7) % 2 == 0 ? 1.0f : -1.0f;

    const Case cases[] = {
        { "two samples", { withRun (64, 10, 2, 1.0f) }, 0 },
        { "three samples at 0.999", { withRun (64, 10, 3, 0.999f) }, 1 },
        { "three samples just under", { withRun (64, 10, 3, 0.9989f) }, 0 },
        { "negative full scale", { withRun (64, 10, 5, -1.0f) }, 1 },
        { "two separate runs", { withRun (64, 10, 3, 1.0f), withRun (64, 20, 4, -1.0f) }, 2 },
        { "across a block boundary", { withRun (64, 62, 2, 1.0f), withRun (64, 0, 2, 1.0f) }, 1 },
        { "constant full scale", std::vector<std::vector<float>> (20, std::vector<float> (512, 1.0f)), 1 },
        { "full-scale square wave", { square, square }, 1 },
        { "empty block between", { withRun (64, 62, 2, 1.0f), {}, withRun (64, 0, 1, 1.0f) }, 1 },
    };

    for (const auto& c : cases)
    {
        for (int channels : { 1, 2 })
        {
            StereoMeter meter;
            meter.prepare (fs);
            for (const auto& block : c.blocks)
                meter.process (block.data(), block.data(), (int) block.size(), channels);
            EXPECT_EQ (meter.clipCount(), c.events * channels) << c.name << ", " << channels << " channel(s)";
        }
    }
}

TEST (StereoMeter, ResetClearsEverythingAndEmptyBlocksChangeNothing)
{
    const auto loud = reference::sine (fs, 440.0, 1.2, 4800);
    StereoMeter meter;
    meter.prepare (fs);
    feed (meter, loud, &loud, 512);
    ASSERT_GT (meter.clipCount(), 0);

    const float corr = meter.correlation(), tp = meter.truePeakDb();
    meter.process (loud.data(), loud.data(), 0, 2);
    meter.process (nullptr, loud.data(), 64, 2);
    EXPECT_EQ (meter.correlation(), corr);
    EXPECT_EQ (meter.truePeakDb(), tp);

    meter.reset();
    EXPECT_EQ (meter.clipCount(), 0);
    EXPECT_EQ (meter.correlation(), 0.0f);
    EXPECT_NEAR (meter.truePeakDb(), -140.0f, 1e-4);
    for (int m = 0; m < StereoMeter::numMeans; ++m)
        EXPECT_EQ (meter.mean ((StereoMeter::Mean) m), 0.0f);
}
