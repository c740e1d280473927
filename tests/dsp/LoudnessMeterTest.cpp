#include "dsp/LoudnessMeter.h"
#include "tests/dsp/DspReference.h"

#include <gtest/gtest.h>

using reference::Shape;

namespace
{
// Feeds signal in blocks of blockSize samples.
void feed (LoudnessMeter& meter, const std::vector<float>& signal, int blockSize)
{
    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
        meter.process (signal.data() + start, (int) std::min ((size_t) blockSize, signal.size() - start));
}
} // namespace

TEST (LoudnessMeter, SineAtMinus20ReadsItsPeakAndRms)
{
    const double fs = 48000.0;
    LoudnessMeter meter;
    meter.prepare (fs);
    feed (meter, reference::sine (fs, 997.0, 0.1, (int) fs * 4), 512);

    EXPECT_NEAR (meter.peakDb(), -20.0, 0.01);
    EXPECT_NEAR (meter.rmsDb(), -20.0 - reference::db (std::sqrt (2.0)), 0.02);
}

TEST (LoudnessMeter, SteadySineLoudnessFollowsTheKWeightingCurve)
{
    // K-weighting here is a +4 dB high shelf at 1500 Hz (Q 0.7071) into a
    // 38 Hz high-pass (Q 0.5); the loudness of a steady sine is its mean
    // square through both, in dB, less 0.691.
    for (auto [fs, f] : { std::pair { 48000.0, 1000.0 }, { 44100.0, 100.0 }, { 96000.0, 6000.0 } })
    {
        const double amplitude = 0.25;
        const double gain = reference::gainOf (Shape::highPass, fs, 38.0, 0.5, f)
                            * std::abs (reference::response (Shape::highShelf, fs, 1500.0, 4.0, 0.7071, f));
        const double expected = 10.0 * std::log10 (amplitude * amplitude / 2.0 * gain * gain) - 0.691;

        LoudnessMeter meter;
        meter.prepare (fs);
        feed (meter, reference::sine (fs, f, amplitude, (int) fs * 30), 480);
        EXPECT_NEAR (meter.lufs(), expected, 0.02) << f << " Hz at " << fs;
    }
}

TEST (LoudnessMeter, SilenceAndAFreshMeterReadTheFloor)
{
    LoudnessMeter meter;
    meter.prepare (0.0); // falls back to 44100
    EXPECT_EQ (meter.getSampleRate(), 44100.0);
    for (int pass = 0; pass < 2; ++pass)
    {
        EXPECT_EQ (meter.peakDb(), -100.0f);
        EXPECT_EQ (meter.rmsDb(), -100.0f);
        EXPECT_EQ (meter.lufs(), -100.0f);
        feed (meter, std::vector<float> (10000, 0.0f), 256);
    }
}

TEST (LoudnessMeter, HistoryHoldsTheLast2048SamplesOldestFirst)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    std::vector<float> ramp (5000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;
    feed (meter, ramp, 333);
    meter.process (nullptr, 10);
    meter.process (ramp.data(), 0);

    std::vector<float> history (LoudnessMeter::ringSize);
    meter.copyHistory (history.data());
    for (int i = 0; i < LoudnessMeter::ringSize; ++i)
        ASSERT_EQ (history[(size_t) i], (float) (5000 - 2048 + i)) << i;

    // Resetting the levels keeps the history and starts the levels from silence.
    meter.resetLevels();
    EXPECT_EQ (meter.peakDb(), -100.0f);
    EXPECT_EQ (meter.rmsDb(), -100.0f);
    meter.copyHistory (history.data());
    EXPECT_EQ (history.back(), 4999.0f);
}

TEST (LoudnessMeter, PeakDecaysWithA350MillisecondTimeConstant)
{
    const double fs = 48000.0;
    LoudnessMeter meter;
    meter.prepare (fs);
    std::vector<float> click (480, 0.0f);
    click[0] = 0.5f;
    meter.process (click.data(), (int) click.size());
    feed (meter, std::vector<float> ((size_t) (0.35 * fs), 0.0f), 480);
    EXPECT_NEAR (meter.peakDb(), reference::db (0.5 * std::exp (-1.0)), 0.01);
}
