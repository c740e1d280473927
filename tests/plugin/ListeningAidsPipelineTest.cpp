#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using juce::AudioChannelSet;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Feeds a steady stereo sine for a second and returns the last block's output
// RMS relative to the input's, in dB.
struct SineRig
{
    explicit SineRig (AudioChannelSet layout = AudioChannelSet::stereo()) : host (layout, layout)
    {
        host.prepare (rate, blockSize);
        host.processor->setMonitor (true);
    }

    double playDb (double frequency, double amplitude = 0.25, int blocks = 96)
    {
        return host.sineGainDb (rate, blockSize, frequency, amplitude, blocks);
    }

    BrevantProcessor& p() { return *host.processor; }
    ProcessorHarness host;
};
} // namespace

TEST (ListeningAidsPipeline, OfflineRenderBypassesTheCorrectiveChain)
{
    for (bool offline : { false, true })
    {
        SineRig rig;
        rig.p().setNonRealtime (offline);
        rig.p().setComp (true, -40.0f, 4.0f, 0.0f, 0.0f);
        rig.p().setTrim (true, -6.0f);
        const double db = rig.playDb (1000.0);
        if (offline)
        {
            EXPECT_NEAR (db, 0.0, 1e-5) << "offline: the project as recorded";
            EXPECT_EQ (rig.p().getFixState().grDb, 0.0f);
        }
        else
        {
            EXPECT_LT (db, -20.0);
            EXPECT_GT (rig.p().getFixState().grDb, 10.0f);
        }
    }
}

TEST (ListeningAidsPipeline, SoloBandLimitsWhatIsHeard)
{
    struct Case
    {
        const char* name;
        std::vector<int> solo;
        double frequency;
        bool cut;
    };
    const Case cases[] = {
        { "band 1 (100 Hz to 1 kHz) passes 400 Hz", { 1 }, 400.0, false },
        { "band 1 cuts 5 kHz", { 1 }, 5000.0, true },
        { "band 1 cuts 30 Hz", { 1 }, 30.0, true },
        { "band 0 cuts 1 kHz", { 0 }, 1000.0, true },
        { "bands 0 and 2 span everything", { 0, 2 }, 5000.0, false },
        { "an invalid band leaves the solo off", { 7 }, 5000.0, false },
    };
    for (const auto& c : cases)
    {
        SineRig rig;
        rig.p().setBands ({ 1000.0, 100.0, -5.0 }); // sorted, the negative one dropped
        rig.p().setSoloSteepness (48);
        rig.p().setSolo (juce::Array<int> (c.solo.data(), (int) c.solo.size()));
        const double db = rig.playDb (c.frequency);
        if (c.cut)
            EXPECT_LT (db, -30.0) << c.name;
        else
            EXPECT_NEAR (db, 0.0, 0.5) << c.name;
        EXPECT_EQ (rig.p().soloActive.load(), c.solo != std::vector<int> { 7 }) << c.name;
    }
}

TEST (ListeningAidsPipeline, LoudnessSeesTheSoloedBandWhileBandPeaksSeeEverything)
{
    SineRig rig;
    rig.p().setAnalyzer (true);
    rig.p().setBands ({ 1000.0 });
    rig.p().setSolo ({ 0 }); // below 1 kHz
    rig.playDb (4000.0, 0.5);

    AnalysisSnapshot snapshot;
    ASSERT_TRUE (rig.p().getAnalysis (snapshot));
    EXPECT_LT (snapshot.projRms, -40.0f) << "the 4 kHz tone is outside the soloed band";
    EXPECT_NEAR (snapshot.projBandPeak[1], 20.0f * std::log10 (0.5f), 1.0f) << "band peaks see the full band";
}

TEST (ListeningAidsPipeline, CharacterShapesWithoutASoloBand)
{
    SineRig rig;
    rig.p().setSoloCharacter (characterPunch);
    EXPECT_LT (rig.playDb (1000.0), -20.0) << "a steady tone has no onsets to keep";

    rig.p().setSoloCharacter (characterSustain);
    EXPECT_NEAR (rig.playDb (1000.0), 0.0, 0.5) << "its body is kept";

    rig.p().setSoloCharacter (7); // anything else is off
    EXPECT_NEAR (rig.playDb (1000.0, 0.25, 2), 0.0, 1e-5);
}

TEST (ListeningAidsPipeline, TiltActsOnTheOutputOnlyAndOnTheFirstTwoChannels)
{
    for (auto layout : { AudioChannelSet::stereo(), AudioChannelSet::mono() })
    {
        SineRig rig (layout);
        rig.p().setAnalyzer (true);
        rig.p().setTilt (-40.0f); // acts as 24 dB
        EXPECT_LT (rig.playDb (40.0), -20.0) << layout.getDescription();

        AnalysisSnapshot snapshot;
        ASSERT_TRUE (rig.p().getAnalysis (snapshot));
        EXPECT_NEAR (snapshot.projRms, 20.0f * std::log10 (0.25f / std::sqrt (2.0f)), 0.5f) << "the meters hear no tilt";

        rig.p().setTilt (0.05f);
        EXPECT_NEAR (rig.playDb (40.0, 0.25, 2), 0.0, 1e-5) << "0.05 dB is off";
    }
}

TEST (ListeningAidsPipeline, MonoInputRunsTheMonoStagesOnly)
{
    SineRig rig (AudioChannelSet::mono());
    rig.p().setWidth (true, -24.0f);
    rig.p().setBalance (true, -12.0f, 0.0f);
    rig.p().setBellCut (2, true, 1000.0f, -6.0f, 1.0f);
    EXPECT_NEAR (rig.playDb (1000.0), -6.0, 0.05);
}
