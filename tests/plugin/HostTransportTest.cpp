#include "tests/support/ProcessorHarness.h"
#include "tests/support/ScriptedPlayHead.h"

#include <gtest/gtest.h>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

PositionInfo position (bool playing, juce::Optional<double> bpm, juce::Optional<double> ppq,
                       juce::Optional<juce::AudioPlayHead::TimeSignature> signature)
{
    PositionInfo info;
    info.setIsPlaying (playing);
    info.setBpm (bpm);
    info.setPpqPosition (ppq);
    info.setTimeSignature (signature);
    return info;
}

void expectGrid (const HostGrid& actual, const HostGrid& expected, const char* step)
{
    EXPECT_EQ (actual.valid, expected.valid) << step;
    EXPECT_EQ (actual.bpm, expected.bpm) << step;
    EXPECT_EQ (actual.numerator, expected.numerator) << step;
    EXPECT_EQ (actual.denominator, expected.denominator) << step;
    EXPECT_EQ (actual.ppq, expected.ppq) << step;
    EXPECT_EQ (actual.isPlaying, expected.isPlaying) << step;
}
} // namespace

// Each block's play-head answer and the grid the editor then reads; fields the
// host leaves out keep what the previous blocks reported.
TEST (HostTransport, SnapshotFollowsThePlayHeadBlockByBlock)
{
    using TS = juce::AudioPlayHead::TimeSignature;
    struct Step
    {
        const char* name;
        bool hasPlayHead;
        juce::Optional<PositionInfo> answer;
        HostGrid expected;
    };
    const Step steps[] = {
        { "fresh defaults, no play head", false, {}, { false, 0.0, 4, 4, 0.0, false } },
        { "7/8 at 133 bpm, playing", true, position (true, 133.0, 12.5, TS { 7, 8 }), { true, 133.0, 7, 8, 12.5, true } },
        { "tempo 0 keeps playing and ppq", true, position (true, 0.0, 13.0, TS { 7, 8 }), { false, 0.0, 7, 8, 13.0, true } },
        { "no tempo at all", true, position (false, {}, 13.5, TS { 7, 8 }), { false, 0.0, 7, 8, 13.5, false } },
        { "denominator and numerator 0 become 1", true, position (true, 90.0, 1.0, TS { 0, 0 }), { true, 90.0, 1, 1, 1.0, true } },
        { "no time signature keeps the last", true, position (true, 91.0, 2.0, {}), { true, 91.0, 1, 1, 2.0, true } },
        { "no ppq keeps the last", true, position (true, 92.0, {}, TS { 3, 4 }), { true, 92.0, 3, 4, 2.0, true } },
        { "play head without a position", true, {}, { false, 92.0, 3, 4, 2.0, false } },
        { "play head removed", false, {}, { false, 92.0, 3, 4, 2.0, false } },
    };

    ProcessorHarness host;
    host.prepare (48000.0, 64);
    ScriptedPlayHead playHead;
    for (const auto& step : steps)
    {
        playHead.position = step.answer;
        host.processor->setPlayHead (step.hasPlayHead ? &playHead : nullptr);
        host.run (64);
        expectGrid (host.processor->getHostGrid(), step.expected, step.name);
    }
}

TEST (HostTransport, BypassedBlocksDoNotRefreshTheSnapshot)
{
    ProcessorHarness host;
    host.prepare (48000.0, 64);
    ScriptedPlayHead playHead;
    host.processor->setPlayHead (&playHead);

    playHead.set (true, 120.0, 4.0);
    host.run (64);
    playHead.set (false, 60.0, 8.0, 6, 8);
    host.run (64, true);

    expectGrid (host.processor->getHostGrid(), { true, 120.0, 4, 4, 4.0, true }, "bypassed");
}
