#include "tests/support/TrackServer.h"
#include "tracks/ClipArming.h"

#include <gtest/gtest.h>

namespace
{
class ClipArming : public testing::Test
{
protected:
    TrackServer server;
    const juce::File folder = juce::File::createTempFile ("calyra-arming");
    juce::StringArray log;

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    ArmResult arm (const juce::String& primaryOrigin, bool withFallback, const juce::String& refusal = {})
    {
        ServiceArmJob job;
        job.primary = { refusal.isEmpty() ? juce::URL (primaryOrigin + "/api/track-raw?title=T&artist=A") : juce::URL(), refusal };
        if (withFallback)
            job.fallback = juce::URL (server.origin() + "/api/track-file?title=T&artist=A");
        job.clipFile = folder.getChildFile ("clip-A - T.mp3");
        job.targetRate = 48000.0;
        return runServiceArming (job, [this] (const juce::String& line) { log.add (line); });
    }
};

TEST_F (ClipArming, SourcesStagesAndLogLines)
{
    const auto wav = wavBytes (2, 4800, 48000.0);
    const auto wavSize = juce::String ((juce::int64) wav.size());
    const TrackServer::Route missing { 404, "" };
    const TrackServer::Route decodable { 200, wav };
    const TrackServer::Route tiny { 200, junkBytes (500) };
    const TrackServer::Route errorPage { 500, junkBytes (2000) };

    const struct
    {
        const char* name;
        TrackServer::Route raw, file;
        bool primaryReachable, withFallback;
        ArmStage stage;
        const char* reason;
        juce::StringArray lines;
    } cases[] = {
        { "raw decodable", decodable, missing, true, true, ArmStage::armed, "",
          { "arm raw: fetch=ok bytes=" + wavSize + " decode=ok", "arm result: stage=2 clipSamples=4800" } },
        { "raw unreachable, fallback decodable", missing, decodable, false, true, ArmStage::armedFromFallback, "",
          { "arm raw: fetch=FAIL bytes=0 decode=FAIL", "arm fallback: fetch=ok bytes=" + wavSize + " decode=ok",
            "arm result: stage=3 clipSamples=4800" } },
        { "both 500 bytes", tiny, tiny, true, true, ArmStage::fetchFailed, "fetch",
          { "arm raw: fetch=FAIL bytes=500 decode=FAIL", "arm fallback: fetch=FAIL bytes=500 decode=FAIL",
            "arm result: stage=4 clipSamples=0" } },
        { "error page, fallback unreachable", errorPage, missing, true, true, ArmStage::decodeFailed, "decode",
          { "arm raw: fetch=ok bytes=2000 decode=FAIL (not audio of a known format)", "arm fallback: fetch=FAIL bytes=0 decode=FAIL",
            "arm result: stage=5 clipSamples=0" } },
        { "page url, small answer", tiny, decodable, true, false, ArmStage::fetchFailed, "fetch",
          { "arm raw: fetch=FAIL bytes=500 decode=FAIL", "arm result: stage=4 clipSamples=0" } },
        { "page url, undecodable answer", errorPage, decodable, true, false, ArmStage::decodeFailed, "decode",
          { "arm raw: fetch=ok bytes=2000 decode=FAIL (not audio of a known format)", "arm result: stage=5 clipSamples=0" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.route ("/api/track-raw", c.raw);
        server.route ("/api/track-file", c.file);
        log.clear();

        const auto result = arm (c.primaryReachable ? server.origin() : refusingOrigin(), c.withFallback);
        EXPECT_EQ (result.stage, c.stage);
        EXPECT_EQ (result.reason, c.reason);
        EXPECT_EQ (log, c.lines);
        EXPECT_EQ (result.clip != nullptr, c.stage == ArmStage::armed || c.stage == ArmStage::armedFromFallback);
        if (result.clip != nullptr)
        {
            ASSERT_EQ (result.clip->buffer.getNumChannels(), 2);
            EXPECT_EQ (result.clip->buffer.getSample (0, 1234), clipSampleValue (0, 1234));
            EXPECT_EQ (result.clip->buffer.getSample (1, 4799), clipSampleValue (1, 4799));
        }
        // Each job's download is its own and gone once it is decoded.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    }
}

TEST_F (ClipArming, RefusedPageUrlRequestsNothing)
{
    const auto result = arm (server.origin(), false, "holds \"@\"");
    EXPECT_EQ (result.stage, ArmStage::fetchFailed);
    EXPECT_EQ (result.reason, "fetch");
    EXPECT_TRUE (server.requests().empty());
    ASSERT_EQ (log.size(), 3);
    EXPECT_TRUE (log[0].contains ("refused")) << log[0];
    EXPECT_EQ (log[2], "arm result: stage=4 clipSamples=0");
}

TEST_F (ClipArming, RatesConvertAndLocalFilesStay)
{
    // 44.1 kHz audio into a 48 kHz processor; a local file is decoded in place.
    const auto file = folder.getChildFile ("take.1.wav");
    const auto wav = wavBytes (1, 44100, 44100.0);
    file.replaceWithData (wav.data(), wav.size());

    const auto local = runLocalArming (file, 48000.0);
    EXPECT_EQ (local.stage, ArmStage::armed);
    ASSERT_NE (local.clip, nullptr);
    EXPECT_EQ (local.clip->buffer.getNumSamples(), 48000);
    EXPECT_TRUE (file.existsAsFile());

    const auto missing = runLocalArming (folder.getChildFile ("gone.wav"), 48000.0);
    EXPECT_EQ (missing.stage, ArmStage::decodeFailed);
    EXPECT_EQ (missing.reason, "decode");
    EXPECT_EQ (missing.clip, nullptr);
}

TEST (ClipArmingLog, StartLine)
{
    EXPECT_EQ (armStartLogLine ("T", "A", true), "arm start: T - A");
    EXPECT_EQ (armStartLogLine ("T", "", false), "arm start: T -  (no fallback)");
}
} // namespace
