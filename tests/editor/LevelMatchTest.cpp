#include "editor/LevelMatchLearner.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
AnalysisSnapshot snapshot (float refDb, float projDb, bool refActive = true)
{
    AnalysisSnapshot s;
    s.refLufs = s.refRms = refDb;
    s.projLufs = s.projRms = projDb;
    s.refActive = refActive;
    s.projActive = true;
    return s;
}
} // namespace

TEST (LevelMatchLearner, LearnsTheGainThatMatchesTheLouderToTheQuieter)
{
    struct Case
    {
        const char* name;
        float ref, proj;
        float refGain, projGain, refTrimDb, projTrimDb;
    };
    const Case cases[] = {
        { "reference 4 dB louder", -10.0f, -14.0f, (float) std::pow (10.0, -4.0 / 20.0), 1.0f, -4.0f, 0.0f },
        { "project 6 dB louder", -20.0f, -14.0f, 1.0f, (float) std::pow (10.0, -6.0 / 20.0), 0.0f, -6.0f },
        { "equal", -12.0f, -12.0f, 1.0f, 1.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        LevelMatchLearner learner;
        learner.mode = levelMatchAlways;
        learner.metric = 1;
        LevelMatchGains gains;
        for (int tick = 1; tick < 50; ++tick)
        {
            ASSERT_FALSE (learner.update (snapshot (c.ref, c.proj), false, gains));
            EXPECT_NEAR (learner.progress(), (float) tick / 50.0f, 1e-6f);
        }
        ASSERT_TRUE (learner.update (snapshot (c.ref, c.proj), false, gains)) << c.name;
        EXPECT_NEAR (gains.refGain, c.refGain, 1e-4f) << c.name;
        EXPECT_NEAR (gains.projGain, c.projGain, 1e-4f) << c.name;
        EXPECT_NEAR (learner.refTrimDb, c.refTrimDb, 0.005f) << c.name;
        EXPECT_NEAR (learner.projTrimDb, c.projTrimDb, 0.005f) << c.name;
        EXPECT_TRUE (gains.enabled);
        EXPECT_FALSE (gains.soloOnly);
        EXPECT_EQ (learner.progress(), 1.0f);
        EXPECT_FALSE (learner.update (snapshot (0.0f, -40.0f), false, gains)) << "learned: stays until reset";
    }
}

TEST (LevelMatchLearner, AveragesPowerNotDecibels)
{
    LevelMatchLearner learner;
    learner.mode = levelMatchAlways;
    LevelMatchGains gains;
    // Reference alternates -10 and -20 dB RMS: mean power 0.055, not -15 dB.
    for (int tick = 0; tick < 50; ++tick)
        learner.update (snapshot (tick % 2 == 0 ? -10.0f : -20.0f, -30.0f), false, gains);
    ASSERT_TRUE (learner.learned);
    const double meanRef = (0.1 + 0.01) / 2.0;
    EXPECT_NEAR (gains.refGain, std::sqrt (0.001 / meanRef), 1e-5);
}

TEST (LevelMatchLearner, OneBadSnapshotRestartsAndIneligibleTicksPause)
{
    struct Case
    {
        const char* name;
        AnalysisSnapshot bad;
    };
    const Case cases[] = {
        { "reference not audible", snapshot (-10.0f, -14.0f, false) },
        { "reference below -80", snapshot (-80.0f, -14.0f) },
        { "project below -80", snapshot (-10.0f, -85.0f) },
    };
    for (const auto& c : cases)
    {
        LevelMatchLearner learner;
        learner.mode = levelMatchAlways;
        LevelMatchGains gains;
        for (int tick = 0; tick < 30; ++tick)
            learner.update (snapshot (-10.0f, -14.0f), false, gains);
        learner.update (c.bad, false, gains);
        EXPECT_EQ (learner.count, 0) << c.name;
        EXPECT_EQ (learner.sumRef, 0.0) << c.name;
        EXPECT_FALSE (learner.haveSound) << c.name;
    }

    // Solo-only without a solo band: nothing moves, the count is kept.
    LevelMatchLearner learner;
    learner.mode = levelMatchSoloOnly;
    LevelMatchGains gains;
    for (int tick = 0; tick < 10; ++tick)
        learner.update (snapshot (-10.0f, -14.0f), true, gains);
    EXPECT_FALSE (learner.eligible (false));
    learner.update (snapshot (-10.0f, -14.0f, false), false, gains);
    EXPECT_EQ (learner.count, 10) << "a pause keeps the count";

    EXPECT_FALSE (learner.reset().soloOnly == false) << "solo-only resets with soloOnly";
    learner.mode = levelMatchAlways;
    EXPECT_FALSE (learner.reset().soloOnly);
}

TEST (LevelMatchStage, GlidesThirtyPercentPerBlockTowardsTheHeardSourcesGain)
{
    ProcessorHarness host;
    host.prepare (48000.0, 64);
    auto& p = *host.processor;
    p.setMonitor (true);
    p.setLevelMatchGains (0.5f, 1.0f, true, false);

    // Project heard: its gain is 1, nothing happens.
    auto& first = host.run (64);
    juce::AudioBuffer<float> expected (2, 64);
    host.fillWithSignal (expected);
    EXPECT_EQ (first.getSample (0, 63), expected.getSample (0, 63));

    // Switch to the reference (nothing playing, so the project is still what
    // passes): the applied gain moves 30 % of the way per block.
    p.setMonitor (false);
    float applied = 1.0f;
    for (int block = 0; block < 40; ++block)
    {
        float next = applied + 0.3f * (0.5f - applied);
        if (std::abs (next - 0.5f) < 0.0001f)
            next = 0.5f;
        const auto& out = host.run (64);
        // The ramp ends just short of next on the last sample.
        const float lastGain = applied + 63.0f * (next - applied) / 64.0f;
        EXPECT_NEAR (out.getSample (0, 63), expected.getSample (0, 63) * lastGain, 1e-6f) << "block " << block;
        applied = next;
    }
    EXPECT_EQ (applied, 0.5f);

    // Solo-only without a solo band: back to unity.
    p.setLevelMatchGains (0.5f, 1.0f, true, true);
    for (int block = 0; block < 40; ++block)
        host.run (64);
    EXPECT_EQ (host.run (64).getSample (0, 10), expected.getSample (0, 10));
}

TEST (LevelMatchStage, GainsAreClampedToUnityAndBelow)
{
    BrevantProcessor p;
    p.setLevelMatchGains (1.5f, -0.5f, true, false);
    EXPECT_EQ (p.lmReferenceGain.load(), 1.0f);
    EXPECT_EQ (p.lmProjectGain.load(), 0.0f);
    EXPECT_TRUE (p.lmEnabled.load());
    EXPECT_FALSE (p.lmSoloOnly.load());
}
