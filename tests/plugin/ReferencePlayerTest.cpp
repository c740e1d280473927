#include "tests/support/ClipFixtures.h"
#include "tests/support/ProcessorHarness.h"
#include "tests/support/ScriptedPlayHead.h"

#include <gtest/gtest.h>

#include <functional>

using juce::AudioChannelSet;

namespace
{
// 1 kHz keeps the arithmetic readable: one second is 1000 samples.
constexpr double rate = 1000.0;
constexpr int clipLength = 30000;
constexpr int blockSize = 256;

struct ReferenceRig
{
    explicit ReferenceRig (int clipChannels = 2, AudioChannelSet layout = AudioChannelSet::stereo())
        : host (layout, layout)
    {
        host.prepare (rate, blockSize);
        host.processor->setMonitor (false);
        host.processor->setReferenceClip (makeClip (clipChannels, clipLength, rate));
    }

    // Runs whole blocks until at least `samples` were heard; returns the output channel.
    std::vector<float> listen (int samples, int channel = 0)
    {
        std::vector<float> heard;
        while ((int) heard.size() < samples)
        {
            const auto& out = host.run (blockSize);
            heard.insert (heard.end(), out.getReadPointer (channel), out.getReadPointer (channel) + blockSize);
        }
        heard.resize ((size_t) samples);
        return heard;
    }

    BrevantProcessor& p() { return *host.processor; }

    ProcessorHarness host;
};

// Compares what was heard with the clip index expected at each output sample
// (-1: silence), times the gain. The first `fadeWindow` samples may be the
// 10 ms crossfade from the project into the reference as it starts to play.
void expectHeard (const std::vector<float>& heard, const std::function<int (int)>& expectedIndex, float gain, int channel,
                  const char* name, int fadeWindow = 0)
{
    for (int i = fadeWindow; i < (int) heard.size(); ++i)
    {
        const int k = expectedIndex (i);
        const float expected = k < 0 ? 0.0f : gain * clipSampleValue (channel, k);
        ASSERT_EQ (heard[(size_t) i], expected) << name << ": output sample " << i << " should be clip sample " << k;
    }
}
} // namespace

TEST (ReferencePlayer, PlaysTheRegionSampleExactly)
{
    struct Case
    {
        const char* name;
        double start, loopA, loopB;
        bool loop;
        float gain;
        int samples;
        std::function<int (int)> expectedIndex;
        bool playingAfter;
        double playheadAfter;
    };
    const Case cases[] = {
        { "start before a looping region begins at its start and wraps at its end", 5.0, 10.0, 20.0, true, 1.0f, 25000,
          [] (int i) { return 10000 + i % 10000; }, true, 15.088 },
        { "non-looping region plays to its end, then silence to the end of that block", 12.0, 10.0, 20.0, false, 1.0f, 8192,
          [] (int i) { return i < 8000 ? 12000 + i : -1; }, false, 20.0 },
        { "loopB 0 runs the region to the clip's end", 12.0, 10.0, 0.0, true, 0.5f, 30000,
          [] (int i) { return i < 18000 ? 12000 + i : 10000 + (i - 18000) % 20000; }, true, 10.0 + (30208 - 18000) / rate },
        { "negative start plays from 0", -3.0, 0.0, 0.0, false, 2.0f, 1000, [] (int i) { return i; }, true, 1.024 },
        { "seek beyond the end stops at the first sample", 40.0, 0.0, 0.0, false, 1.0f, blockSize, [] (int) { return -1; }, false, 30.0 },
        { "region start beyond the end repeats the last sample", 0.0, 35.0, 0.0, true, 1.0f, 600,
          [] (int) { return clipLength - 1; }, true, 30.0 },
        { "fractional region edges floor to samples", 1.0006, 1.0006, 1.0109, true, 1.0f, 100,
          [] (int i) { return 1000 + i % 10; }, true, -1.0 },
    };

    for (const auto& c : cases)
    {
        ReferenceRig rig;
        rig.p().play (c.start, c.loopA, c.loopB, c.loop, c.gain);
        const auto heard = rig.listen (c.samples);
        expectHeard (heard, c.expectedIndex, c.gain, 0, c.name);
        EXPECT_EQ (rig.p().playing.load(), c.playingAfter) << c.name;
        if (c.playheadAfter >= 0.0)
        {
            EXPECT_NEAR (rig.p().getPlayheadSeconds(), c.playheadAfter, 1e-9) << c.name;
        }
    }
}

TEST (ReferencePlayer, MapsClipChannelsToTheOutputs)
{
    struct Case
    {
        const char* name;
        int clipChannels;
        AudioChannelSet layout;
        int outputChannel;
        int expectedClipChannel;
    };
    const Case cases[] = {
        { "mono clip, stereo out, left", 1, AudioChannelSet::stereo(), 0, 0 },
        { "mono clip, stereo out, right", 1, AudioChannelSet::stereo(), 1, 0 },
        { "stereo clip, stereo out, right", 2, AudioChannelSet::stereo(), 1, 1 },
        { "stereo clip, mono out plays its left", 2, AudioChannelSet::mono(), 0, 0 },
    };
    for (const auto& c : cases)
    {
        ReferenceRig rig (c.clipChannels, c.layout);
        rig.p().play (0.0, 0.0, 0.0, true, 1.0f);
        expectHeard (rig.listen (512, c.outputChannel), [] (int i) { return i; }, 1.0f, c.expectedClipChannel, c.name);
    }
}

TEST (ReferencePlayer, GainIsClampedToZeroToFour)
{
    const std::pair<float, float> cases[] = { { 5.0f, 4.0f }, { -1.0f, 0.0f }, { 2.5f, 2.5f }, { 4.0f, 4.0f } };
    for (const auto& [given, stored] : cases)
    {
        BrevantProcessor processor;
        processor.setGain (given);
        EXPECT_EQ (processor.gain.load(), stored) << "setGain " << given;
        processor.play (0.0, 0.0, 0.0, true, given);
        EXPECT_EQ (processor.gain.load(), stored) << "play " << given;
    }
}

TEST (ReferencePlayer, MovingTheRegionStartJumpsOnlyBeyondFiveMilliseconds)
{
    // 48 kHz so that 4 and 6 ms are whole samples apart.
    ProcessorHarness host;
    host.prepare (48000.0, 480);
    host.processor->setReferenceClip (makeClip (2, 480000, 48000.0));
    auto& p = *host.processor;
    p.play (2.0, 1.0, 9.0, true, 1.0f);
    host.run (480);
    EXPECT_DOUBLE_EQ (p.getPlayheadSeconds(), 2.01);

    p.setLoop (1.004, 9.0, true);
    EXPECT_DOUBLE_EQ (p.getPlayheadSeconds(), 2.01) << "4 ms: no jump";

    p.setLoop (1.010, 9.0, true);
    EXPECT_DOUBLE_EQ (p.getPlayheadSeconds(), 1.010) << "6 ms: jump to the new start";
    host.run (480);
    EXPECT_DOUBLE_EQ (p.getPlayheadSeconds(), 1.020);

    p.stop();
    p.setLoop (3.0, 9.0, true);
    EXPECT_DOUBLE_EQ (p.getPlayheadSeconds(), 1.020) << "stopped: no jump";
}

TEST (ReferencePlayer, StopKeepsThePositionAndTheProjectIsHeardAfterTheFade)
{
    ReferenceRig rig;
    rig.p().play (3.0, 0.0, 0.0, true, 1.0f);
    rig.listen (blockSize);
    rig.p().stop();
    EXPECT_DOUBLE_EQ (rig.p().getPlayheadSeconds(), 3.0 + blockSize / rate);

    const auto& out = rig.host.run (blockSize);
    juce::AudioBuffer<float> project (2, blockSize);
    rig.host.fillWithSignal (project);
    for (int i = (int) (0.010 * rate); i < blockSize; ++i)
        ASSERT_EQ (out.getSample (0, i), project.getSample (0, i));
}

TEST (ReferencePlayer, OnlyTheLastInstanceToPlayKeepsPlaying)
{
    ReferenceRig a, b;
    a.p().play (4.0, 2.0, 0.0, true, 1.0f);
    a.listen (blockSize);
    EXPECT_TRUE (a.p().playing.load());

    b.p().play (0.0, 0.0, 0.0, true, 1.0f);
    EXPECT_EQ (BrevantProcessor::currentProcessor.load(), &b.p());
    EXPECT_TRUE (a.p().playing.load()) << "A stops at its own next block";

    a.listen (blockSize);
    EXPECT_FALSE (a.p().playing.load());
    EXPECT_DOUBLE_EQ (a.p().getPlayheadSeconds(), 2.0) << "rewound to A's region start";
    EXPECT_TRUE (b.p().playing.load());
}

TEST (ReferencePlayer, BypassStopsAnInstanceThatIsNoLongerCurrent)
{
    ReferenceRig a, b;
    a.p().play (4.0, 1.5, 0.0, true, 1.0f);
    b.p().play (0.0, 0.0, 0.0, true, 1.0f);
    a.host.run (blockSize, true);
    EXPECT_FALSE (a.p().playing.load());
    EXPECT_DOUBLE_EQ (a.p().getPlayheadSeconds(), 1.5);
}

// The host rules, block by block: each step sets the host's playing flag and
// says whether the reference plays after that block and where it stands.
TEST (ReferencePlayer, FollowsAndStopsWithTheHost)
{
    struct Step
    {
        bool hostPlaying;
        bool playingAfter;
        double playheadAfter; // seconds, or -1 to skip
    };
    struct Case
    {
        const char* name;
        bool editorOpen;
        bool sync;
        std::vector<Step> steps;
    };
    const double block = blockSize / rate;
    const std::vector<Case> cases = {
        { "window closed, sync on: starts from the region start and stops with the host", false, true,
          { { false, false, 2.0 }, { true, true, 2.0 + block }, { true, true, 2.0 + 2 * block }, { false, false, 2.0 } } },
        { "window closed, sync off: the host changes nothing", false, false,
          { { false, false, -1 }, { true, false, -1 }, { false, false, -1 } } },
        { "window open: a host start does nothing", true, true,
          { { false, false, -1 }, { true, false, -1 }, { false, false, -1 } } },
    };

    for (const auto& c : cases)
    {
        ReferenceRig rig;
        ScriptedPlayHead playHead;
        rig.p().setPlayHead (&playHead);
        rig.p().setEditorOpen (c.editorOpen);
        rig.p().setSyncToHost (c.sync);
        rig.p().play (7.0, 2.0, 0.0, true, 1.0f);
        rig.p().stop();

        // The first edge after construction is ignored by design.
        playHead.set (true);
        rig.host.run (blockSize);

        for (size_t s = 0; s < c.steps.size(); ++s)
        {
            playHead.set (c.steps[s].hostPlaying);
            rig.host.run (blockSize);
            EXPECT_EQ (rig.p().playing.load(), c.steps[s].playingAfter) << c.name << ", step " << s;
            if (c.steps[s].playheadAfter >= 0.0)
            {
                EXPECT_NEAR (rig.p().getPlayheadSeconds(), c.steps[s].playheadAfter, 1e-9) << c.name << ", step " << s;
            }
        }
    }
}

TEST (ReferencePlayer, AHostStopStopsEvenWithTheWindowOpen)
{
    ReferenceRig rig;
    ScriptedPlayHead playHead;
    rig.p().setPlayHead (&playHead);
    rig.p().setEditorOpen (true);

    playHead.set (true);
    rig.p().play (5.0, 1.0, 0.0, true, 1.0f);
    rig.host.run (blockSize);
    EXPECT_TRUE (rig.p().playing.load());

    playHead.set (false);
    rig.host.run (blockSize);
    EXPECT_FALSE (rig.p().playing.load());
    EXPECT_DOUBLE_EQ (rig.p().getPlayheadSeconds(), 1.0);
}

TEST (ReferencePlayer, ClosingTheWindowWhileTheHostPlaysDoesNotRestart)
{
    ReferenceRig rig;
    ScriptedPlayHead playHead;
    rig.p().setPlayHead (&playHead);
    rig.p().setEditorOpen (true);
    playHead.set (true);
    rig.p().play (5.0, 1.0, 0.0, true, 1.0f);
    rig.p().stop();
    rig.host.run (blockSize);

    // The follow rule last saw the host stopped; without the suppressed edge it
    // would take the still-running host for a fresh start.
    rig.p().setEditorOpen (false);
    for (int i = 0; i < 3; ++i)
        rig.host.run (blockSize);
    EXPECT_FALSE (rig.p().playing.load());

    playHead.set (false);
    rig.host.run (blockSize);
    playHead.set (true);
    rig.host.run (blockSize);
    EXPECT_TRUE (rig.p().playing.load()) << "a real host start after that does start it";
}

TEST (ReferencePlayer, ClipInstallPublishesItsLength)
{
    BrevantProcessor p;
    EXPECT_EQ (p.referenceLength.load(), -1);
    EXPECT_FALSE (p.hasReferenceClip());

    p.setReferenceClip (makeClip (2, 1234));
    EXPECT_EQ (p.referenceLength.load(), 1234);
    EXPECT_TRUE (p.hasReferenceClip());

    BrevantProcessor::ClipPtr empty (new BrevantProcessor::Clip());
    p.setReferenceClip (empty);
    EXPECT_EQ (p.referenceLength.load(), 0);
    EXPECT_FALSE (p.hasReferenceClip());

    p.setReferenceClip (nullptr);
    EXPECT_EQ (p.referenceLength.load(), 0);
    EXPECT_FALSE (p.hasReferenceClip());
}

TEST (ReferencePlayer, ReplacedClipIsReleasedByTheCaller)
{
    BrevantProcessor p;
    auto first = makeClip (1, 10);
    p.setReferenceClip (first);
    EXPECT_EQ (first->getReferenceCount(), 3) << "this test, the active slot and the player";
    p.setReferenceClip (makeClip (1, 20));
    EXPECT_EQ (first->getReferenceCount(), 1);
}

TEST (ReferencePlayer, PreparingAgainKeepsTheClipAndPlaysItSampleForSample)
{
    ReferenceRig rig;
    rig.host.prepare (2000.0, blockSize);
    EXPECT_TRUE (rig.p().hasReferenceClip());
    rig.p().play (0.0, 0.0, 0.0, true, 1.0f);
    expectHeard (rig.listen (600), [] (int i) { return i; }, 1.0f, 0, "clip made for 1 kHz at 2 kHz");
}

TEST (ReferencePlayer, PlayingWithoutAClipPlaysAndTheProjectIsHeard)
{
    ProcessorHarness host;
    host.prepare (rate, blockSize);
    host.processor->setMonitor (false);
    host.processor->setAnalyzer (true);
    host.processor->play (0.0, 0.0, 0.0, true, 1.0f);
    const auto& out = host.run (blockSize);
    juce::AudioBuffer<float> project (2, blockSize);
    host.fillWithSignal (project);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (out.getSample (0, i), project.getSample (0, i)) << "no silent gap while no clip is installed";
    EXPECT_TRUE (host.processor->playing.load());
    EXPECT_FALSE (host.processor->referenceAudible.load());
}

TEST (ReferencePlayer, RenderedReferenceIsAudibleToTheAnalysis)
{
    ReferenceRig rig;
    rig.p().setAnalyzer (true);
    rig.p().setMonitor (true);
    rig.p().play (0.0, 0.0, 0.0, true, 1.0f);
    rig.host.run (blockSize);
    EXPECT_TRUE (rig.p().referenceAudible.load());
    EXPECT_DOUBLE_EQ (rig.p().getPlayheadSeconds(), blockSize / rate) << "plays on while the project is heard";
}
