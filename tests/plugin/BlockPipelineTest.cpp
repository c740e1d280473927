#include "tests/support/ClipFixtures.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

using juce::AudioChannelSet;

namespace
{
// The samples the harness put into a block, for comparison with what came out.
juce::AudioBuffer<float> expectedInput (const ProcessorHarness& host, int channels, int n)
{
    juce::AudioBuffer<float> expected (channels, n);
    host.fillWithSignal (expected);
    return expected;
}

void expectChannelEquals (const juce::AudioBuffer<float>& actual, int channel, const juce::AudioBuffer<float>& expected, const char* what)
{
    for (int i = 0; i < actual.getNumSamples(); ++i)
        ASSERT_EQ (actual.getSample (channel, i), expected.getSample (channel, i)) << what << ", channel " << channel << ", sample " << i;
}

void expectChannelSilent (const juce::AudioBuffer<float>& actual, int channel, const char* what)
{
    for (int i = 0; i < actual.getNumSamples(); ++i)
        ASSERT_EQ (actual.getSample (channel, i), 0.0f) << what << ", channel " << channel << ", sample " << i;
}
} // namespace

TEST (BlockPipeline, PassesTheProjectThroughBitForBitAtAnyBlockSize)
{
    for (int n : { 0, 1, 7, 64, 333, 512, 4096, 16384 })
    {
        ProcessorHarness host;
        host.prepare (48000.0, 512);
        host.processor->setMonitor (true);
        host.processor->setAnalyzer (n % 2 == 0);
        const auto& out = host.run (n);
        const auto expected = expectedInput (host, 2, n);
        expectChannelEquals (out, 0, expected, "left");
        expectChannelEquals (out, 1, expected, "right");
    }
}

TEST (BlockPipeline, MonitoringAStoppedReferenceHearsTheProject)
{
    ProcessorHarness host;
    host.prepare (44100.0, 256);
    host.processor->setMonitor (false);
    host.processor->setAnalyzer (true);
    const auto& out = host.run (256);
    const auto expected = expectedInput (host, 2, 256);
    expectChannelEquals (out, 0, expected, "reference monitored, nothing playing");
    expectChannelEquals (out, 1, expected, "reference monitored, nothing playing");
    EXPECT_FALSE (host.processor->referenceAudible.load());
}

TEST (BlockPipeline, AMonitoredReferenceThatCannotRenderIsSilentAndWithoutAClipTheProjectPasses)
{
    struct Case
    {
        const char* name;
        bool clip;
        int block;
        bool projectHeard;
    };
    const Case cases[] = {
        { "no clip installed yet: the mix, not silence", false, 256, true },
        { "a clip, but a block longer than the buffers", true, 20000, false },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness host;
        host.prepare (44100.0, 256);
        if (c.clip)
            host.processor->setReferenceClip (makeClip (2, 1000, 44100.0));
        host.processor->setMonitor (false);
        host.processor->play (0.0, 0.0, 0.0, true, 1.0f);
        const auto& out = host.run (c.block);
        const auto expected = expectedInput (host, 2, c.block);
        if (c.projectHeard)
            expectChannelEquals (out, 0, expected, c.name);
        else
        {
            expectChannelSilent (out, 0, c.name);
            expectChannelSilent (out, 1, c.name);
        }

        // Switching to the project: a block too long to fade hears it at once.
        host.processor->setMonitor (true);
        expectChannelEquals (host.run (c.block), 0, expected, c.name);
    }
}

TEST (BlockPipeline, OverlongBlocksAreCountedAndNotAnalysed)
{
    ProcessorHarness host;
    host.prepare (44100.0, 256);
    host.processor->setAnalyzer (true);
    host.processor->setMonitor (true);

    const auto& out = host.run (20000);
    EXPECT_EQ (host.processor->overflowCount.load(), 1);
    EXPECT_EQ (host.processor->maxBlockSeen.load(), 20000);
    EXPECT_FALSE (host.processor->analysisFresh.load());

    // The project itself still passes.
    const auto expected = expectedInput (host, 2, 20000);
    expectChannelEquals (out, 0, expected, "overlong block");

    host.run (128);
    EXPECT_EQ (host.processor->overflowCount.load(), 1);
    EXPECT_EQ (host.processor->maxBlockSeen.load(), 20000);
    EXPECT_TRUE (host.processor->analysisFresh.load());
}

TEST (BlockPipeline, UnpreparedProcessorCountsEveryBlockAsOverflow)
{
    ProcessorHarness host;
    host.buffer.setSize (2, 64);
    host.processor->setAnalyzer (true);
    host.run (64);
    host.run (64);
    EXPECT_EQ (host.processor->overflowCount.load(), 2);
    EXPECT_FALSE (host.processor->analysisFresh.load());
}

TEST (BlockPipeline, OutputsWithoutAnInputAreZeroed)
{
    for (auto output : { AudioChannelSet::stereo(), AudioChannelSet::mono() })
    {
        ProcessorHarness host (AudioChannelSet::disabled(), output);
        host.prepare (48000.0, 128);
        host.processor->setMonitor (true);
        const auto& out = host.run (128);
        for (int c = 0; c < output.size(); ++c)
            expectChannelSilent (out, c, "no input bus");
    }
}

TEST (BlockPipeline, MonoInMonoOutPassesThrough)
{
    ProcessorHarness host (AudioChannelSet::mono(), AudioChannelSet::mono());
    host.prepare (48000.0, 128);
    host.processor->setAnalyzer (true);
    const auto& out = host.run (100);
    expectChannelEquals (out, 0, expectedInput (host, 1, 100), "mono");
}

TEST (BlockPipeline, BypassFlagFollowsTheCallbackInUse)
{
    ProcessorHarness host (AudioChannelSet::disabled(), AudioChannelSet::stereo());
    host.prepare (48000.0, 64);
    host.processor->setAnalyzer (true);

    const auto& bypassedOut = host.run (64, true);
    EXPECT_TRUE (host.processor->bypassed.load());
    expectChannelSilent (bypassedOut, 0, "bypassed, no input");
    EXPECT_FALSE (host.processor->analysisFresh.load()) << "no analysis while bypassed";
    EXPECT_EQ (host.processor->maxBlockSeen.load(), 0);

    host.run (64);
    EXPECT_FALSE (host.processor->bypassed.load());
    EXPECT_TRUE (host.processor->analysisFresh.load());
}

TEST (BlockPipeline, BypassPassesInputsUnchanged)
{
    ProcessorHarness host;
    host.prepare (48000.0, 64);
    host.processor->setMonitor (false);
    host.processor->play (0.0, 0.0, 0.0, true, 1.0f);
    const auto& out = host.run (64, true);
    const auto expected = expectedInput (host, 2, 64);
    expectChannelEquals (out, 0, expected, "bypassed");
    expectChannelEquals (out, 1, expected, "bypassed");
}

TEST (BlockPipeline, AnalyserOffLeavesTheAnalysisFlagsAlone)
{
    ProcessorHarness host;
    host.prepare (48000.0, 64);
    host.run (64);
    EXPECT_FALSE (host.processor->analysisFresh.load());

    host.processor->setAnalyzer (true);
    host.run (64);
    EXPECT_TRUE (host.processor->analysisFresh.load());
    EXPECT_FALSE (host.processor->referenceAudible.load());

    host.processor->setAnalyzer (false);
    host.processor->referenceAudible.store (true);
    host.run (64);
    EXPECT_TRUE (host.processor->analysisFresh.load());
    EXPECT_TRUE (host.processor->referenceAudible.load()) << "kept from before";
}
