#include "dsp/BandPeakMeter.h"
#include "tests/dsp/DspReference.h"

#include <gtest/gtest.h>

#include <mutex>

using reference::Shape;

namespace
{
constexpr double fs = 48000.0;
constexpr double crossoverQ = 0.7071;

BandPeakMeter& prepared (BandPeakMeter& meter, std::vector<double> crossovers)
{
    meter.setDecay (fs);
    meter.reset();
    meter.setBands (fs, crossovers.data(), (int) crossovers.size());
    return meter;
}

void feed (BandPeakMeter& meter, const std::vector<float>& signal)
{
    for (size_t start = 0; start < signal.size(); start += 512)
        meter.process (signal.data() + start, (int) std::min<size_t> (512, signal.size() - start));
}

// The held peaks of a steady tone, once the filters' onset transients are over.
void feedSteadyTone (BandPeakMeter& meter, double f, double amplitude)
{
    const auto tone = reference::sine (fs, f, amplitude, (int) fs * 2);
    feed (meter, { tone.begin(), tone.begin() + (int) fs });
    for (auto& peak : meter.peaks)
        peak.store (0.0f);
    feed (meter, { tone.begin() + (int) fs, tone.end() });
}

// Gain of one band of the split at f: each edge filter runs twice.
double bandGain (double lower, double upper, double f)
{
    double g = 1.0;
    if (lower > 20.0)
        g *= std::pow (reference::gainOf (Shape::highPass, fs, lower, crossoverQ, f), 2.0);
    if (upper > 0.0)
        g *= std::pow (reference::gainOf (Shape::lowPass, fs, upper, crossoverQ, f), 2.0);
    return g;
}
} // namespace

TEST (BandPeakMeter, SplitsAtTheCrossoversAndHoldsEachBandsPeak)
{
    struct Case
    {
        const char* name;
        std::vector<double> crossovers;
        std::vector<std::pair<double, double>> bands; // lower, upper (0: none)
    };
    const Case cases[] = {
        { "no crossovers", {}, { { 0.0, 0.0 } } },
        { "one crossover", { 1000.0 }, { { 0.0, 1000.0 }, { 1000.0, 0.0 } } },
        { "four crossovers use three", { 200.0, 2000.0, 8000.0, 12000.0 }, { { 0.0, 200.0 }, { 200.0, 2000.0 }, { 2000.0, 8000.0 }, { 8000.0, 0.0 } } },
        { "a crossover at 15 Hz", { 15.0, 500.0 }, { { 0.0, 15.0 }, { 15.0, 500.0 }, { 500.0, 0.0 } } },
    };

    for (const auto& c : cases)
    {
        for (double f : { 120.0, 1000.0, 5000.0 })
        {
            BandPeakMeter meter;
            prepared (meter, c.crossovers);
            feedSteadyTone (meter, f, 0.8);
            ASSERT_EQ (meter.bandCount(), (int) c.bands.size()) << c.name;
            for (int b = 0; b < meter.bandCount(); ++b)
            {
                const auto [lower, upper] = c.bands[(size_t) b];
                const double expected = std::max (reference::db (0.8 * bandGain (lower, upper, f)), -100.0);
                EXPECT_NEAR (meter.peakDb (b), expected, 0.1) << c.name << ", band " << b << ", " << f << " Hz";
            }
        }
    }
}

TEST (BandPeakMeter, AnEdgeAtOrBelow20HzGivesTheBandNoHighPass)
{
    // A 5 Hz tone passes the upper band whole when it has no high-pass; one
    // at 15 Hz, run twice, would take it down by about 38 dB. Between crests
    // 9600 samples apart the held peak decays by up to 1.16 dB.
    for (double edge : { 15.0, 20.0, 21.0 })
    {
        BandPeakMeter meter;
        prepared (meter, { edge, 500.0 });
        feedSteadyTone (meter, 5.0, 0.8);
        const double expected = reference::db (0.8 * bandGain (edge, 500.0, 5.0));
        EXPECT_LE (meter.peakDb (1), expected + 0.05) << edge << " Hz";
        EXPECT_GE (meter.peakDb (1), expected - 1.2) << edge << " Hz";
        EXPECT_EQ (meter.peakDb (1) > -3.0f, edge <= 20.0) << edge << " Hz";
    }
}

TEST (BandPeakMeter, PeaksDecayWithAOneAndAHalfSecondTimeConstant)
{
    BandPeakMeter meter;
    prepared (meter, {});
    const std::vector<float> click { 0.5f };
    meter.process (click.data(), 1);
    feed (meter, std::vector<float> ((size_t) (1.5 * fs), 0.0f));
    EXPECT_NEAR (meter.peakDb (0), reference::db (0.5 * std::exp (-1.0)), 0.01);
}

TEST (BandPeakMeter, StagedBandsWaitForTheLockAndFreshMetersPassEverything)
{
    BandPeakMeter meter;
    meter.setDecay (fs);
    const auto tone = reference::sine (fs, 100.0, 0.5, 4800);
    feed (meter, tone);
    EXPECT_EQ (meter.bandCount(), 1);
    // Less up to one period (480 samples) of decay since the last crest.
    EXPECT_NEAR (meter.peakDb (0), reference::db (0.5), 0.06);

    const double crossovers[] = { 1000.0, 4000.0 };
    meter.setBands (fs, crossovers, 2);
    {
        // While the message thread holds the lock the old split serves on.
        const auto busy = meter.staged.hold();
        feed (meter, tone);
        EXPECT_EQ (meter.bandCount(), 1);
    }
    feed (meter, tone);
    EXPECT_EQ (meter.bandCount(), 3);
    EXPECT_FALSE (meter.liveBands[0].hasHighPass);
    EXPECT_TRUE (meter.liveBands[0].hasLowPass);
    EXPECT_TRUE (meter.liveBands[2].hasHighPass);
    EXPECT_FALSE (meter.liveBands[2].hasLowPass);
}

TEST (BandPeakMeter, NonFiniteInputNeverPublishesNonFinitePeaks)
{
    const float bad[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::nanf ("") };
    for (float x : bad)
    {
        BandPeakMeter meter;
        prepared (meter, { 300.0 });
        auto block = reference::sine (fs, 1000.0, 0.5, 512);
        meter.process (block.data(), 512);
        block[100] = x;
        meter.process (block.data(), 512);
        for (int b = 0; b < 2; ++b)
        {
            EXPECT_TRUE (std::isfinite (meter.peaks[(size_t) b].load())) << x << ", band " << b;
            if (std::isinf (x))
            {
                EXPECT_EQ (meter.peakDb (b), -100.0f) << x << ", band " << b;
            }
        }
    }
}
