// The reference player on its own, without a processor around it: what the
// block pipeline (and later several reference slots) build on.

#include "plugin/ReferencePlayer.h"
#include "tracks/ReferenceClip.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double rate = 100.0; // one sample per 10 ms: region times read as sample numbers

ReferencePlayer::ClipPtr rampClip (int length)
{
    ReferencePlayer::ClipPtr clip (new ReferenceClip());
    clip->sampleRate = rate;
    clip->buffer.setSize (2, length);
    for (int i = 0; i < length; ++i)
    {
        clip->buffer.setSample (0, i, (float) i);
        clip->buffer.setSample (1, i, 2.0f * (float) i);
    }
    return clip;
}
} // namespace

TEST (ReferencePlayerPart, RendersTheRegionInALoopWithGainAndMono)
{
    ReferencePlayer player;
    EXPECT_EQ (player.exchangeClip (rampClip (100)), nullptr);
    EXPECT_TRUE (player.hasClip());
    EXPECT_EQ (player.referenceLength.load(), 100);

    // Region 10..20, looping, gain 0.5, started before the region: it begins at its start.
    player.play (0.0, 0.1, 0.2, true, 0.5f);
    std::vector<float> left (25), right (25), mono (25);
    float* outs[2] = { left.data(), right.data() };
    ASSERT_TRUE (player.render (outs, 2, mono.data(), 25, rate));
    for (int i = 0; i < 25; ++i)
    {
        const float k = (float) (10 + i % 10);
        EXPECT_EQ (left[(size_t) i], 0.5f * k) << i;
        EXPECT_EQ (right[(size_t) i], 0.5f * 2.0f * k) << i;
        EXPECT_EQ (mono[(size_t) i], 0.5f * 1.5f * k) << i;
    }
    EXPECT_DOUBLE_EQ (player.playheadSeconds (rate), 0.15);

    // Without looping the region end stops the player and silences the rest.
    player.setLoop (0.1, 0.2, false, rate);
    ASSERT_TRUE (player.render (outs, 2, nullptr, 25, rate));
    EXPECT_EQ (left[4], 0.5f * 19.0f);
    EXPECT_EQ (left[5], 0.0f);
    EXPECT_FALSE (player.playing.load());
    EXPECT_FALSE (player.render (outs, 2, nullptr, 25, rate)) << "a stopped player renders nothing";
}

TEST (ReferencePlayerPart, HostRulesFollowTheHostOnlyForTheCurrentInstanceWithTheWindowClosed)
{
    ReferencePlayer player;
    player.exchangeClip (rampClip (100));
    player.loopA = 0.3;
    player.suppressSyncEdge = false;

    player.runTransportRules (false, false, true, rate);
    EXPECT_FALSE (player.playing.load()) << "not the current instance";
    player.runTransportRules (true, true, true, rate);
    EXPECT_FALSE (player.playing.load()) << "the window is open";

    player.runTransportRules (true, false, false, rate);
    player.runTransportRules (true, false, true, rate);
    EXPECT_TRUE (player.playing.load()) << "the host started";
    EXPECT_TRUE (player.seekPending.load());

    player.position = 55.0;
    player.runTransportRules (true, true, false, rate);
    EXPECT_FALSE (player.playing.load()) << "a host stop stops every instance";
    EXPECT_DOUBLE_EQ (player.position.load(), 30.0) << "and goes back to the region start";
}
