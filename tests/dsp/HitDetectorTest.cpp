#include "dsp/HitDetector.h"
#include "tests/dsp/DspReference.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

// Tone bursts: 40 ms on, 460 ms off, for the given number of seconds.
std::vector<float> bursts (double frequency, double amplitude, double seconds)
{
    auto signal = reference::sine (fs, frequency, amplitude, (int) (fs * seconds));
    const int period = (int) (0.5 * fs), on = (int) (0.04 * fs);
    for (size_t i = 0; i < signal.size(); ++i)
        if ((int) i % period >= on)
            signal[i] = 0.0f;
    return signal;
}

float levelAfter (double lowHz, double highHz, const std::vector<float>& signal)
{
    HitDetector detector;
    detector.prepare (fs, lowHz, highHz);
    for (size_t start = 0; start < signal.size(); start += 512)
        detector.process (signal.data() + start, (int) std::min<size_t> (512, signal.size() - start));
    return detector.levelDb();
}
} // namespace

TEST (HitDetector, BurstsInItsBandRaiseTheLevelAndOthersBarelyDo)
{
    // A burst of amplitude a settles its envelopes near a times the band's
    // gain; each hit moves the level 30 % of the way to that, against a slow
    // decay, so after many hits the level sits a little under it.
    struct Case
    {
        const char* name;
        double lowHz, highHz, burstHz;
        bool inBand;
    };
    const Case cases[] = {
        { "kick region, 70 Hz", 45.0, 110.0, 70.0, true },
        { "kick region, 3 kHz", 45.0, 110.0, 3000.0, false },
        { "click region, 3 kHz", 1500.0, 5000.0, 3000.0, true },
        { "click region, 70 Hz", 1500.0, 5000.0, 70.0, false },
    };
    const double amplitude = 0.5;
    for (const auto& c : cases)
    {
        const double bandGain = reference::gainOf (reference::Shape::highPass, fs, c.lowHz, 0.70710678, c.burstHz)
                                * reference::gainOf (reference::Shape::lowPass, fs, c.highHz, 0.70710678, c.burstHz);
        const double envelopeDb = reference::db (amplitude * bandGain);
        const float level = levelAfter (c.lowHz, c.highHz, bursts (c.burstHz, amplitude, 8.0));
        if (c.inBand)
        {
            EXPECT_LT (level, envelopeDb + 0.5) << c.name;
            EXPECT_GT (level, envelopeDb - 3.0) << c.name;
        }
        else
        {
            // The gated bursts' onsets are broadband clicks, so some leaks through.
            EXPECT_LT (level, reference::db (amplitude) - 20.0) << c.name;
        }
    }
}

TEST (HitDetector, ASteadyToneIsOneHitThatDecaysAway)
{
    const auto tone = reference::sine (fs, 70.0, 0.5, (int) fs * 20);
    const auto onset = std::vector<float> (tone.begin(), tone.begin() + (int) fs);
    const float afterOnset = levelAfter (45.0, 110.0, onset);
    const float afterTwentySeconds = levelAfter (45.0, 110.0, tone);
    // Only the onset counted: 19 more seconds take 19 s / 10 s of decay off it.
    EXPECT_NEAR (afterTwentySeconds, afterOnset + reference::db (std::exp (-19.0 / 10.0)), 0.05);
}

TEST (HitDetector, SilenceReadsTheFloorAndResetReturnsToIt)
{
    HitDetector detector;
    detector.prepare (-1.0, 45.0, 110.0);
    EXPECT_NEAR (detector.levelDb(), -140.0f, 1e-4);
    const std::vector<float> zeros (4800, 0.0f);
    detector.process (zeros.data(), (int) zeros.size());
    EXPECT_NEAR (detector.levelDb(), -140.0f, 1e-4);

    const auto hits = bursts (70.0, 0.5, 2.0);
    detector.process (hits.data(), (int) hits.size());
    ASSERT_GT (detector.levelDb(), -40.0f);
    detector.reset();
    EXPECT_NEAR (detector.levelDb(), -140.0f, 1e-4);
}
