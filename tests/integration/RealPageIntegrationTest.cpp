// The whole product on one machine: calyra-service serving the built page and
// a one-track library, and the built module's editor in calyra-host reopening
// a saved project whose page state names that track. The page restores the
// track, the plug-in (signed in through the token file the service wrote)
// fetches the original file from the service and arms it, and a click on the
// page's play button makes the host's output that track, sample for sample.
#include "HostRun.h"
#include "editor/UserFiles.h"
#include "tests/editor/TemporaryHome.h"
#include "tests/support/TrackServer.h"

#include <gtest/gtest.h>

namespace
{
// Reads the service's output until it says where it listens.
juce::String waitForOrigin (juce::ChildProcess& service, juce::String& transcript)
{
    // One byte at a time: the read waits until it has all it asked for.
    juce::MemoryOutputStream text;
    while (! text.toString().contains ("listening on http://") || ! text.toString().endsWithChar ('\n'))
    {
        char byte = 0;
        if (service.readProcessOutput (&byte, 1) != 1)
            break;
        text.writeByte (byte);
    }
    transcript = text.toString();
    if (! transcript.contains ("listening on http://"))
        return {};
    return transcript.fromFirstOccurrenceOf ("listening on ", false, false).upToFirstOccurrenceOf (" ", false, false).trim();
}

// calyra-service on a free loopback port with the built page and the given
// library, as a user's machine runs it; the origin it listens on, or empty.
juce::String startService (juce::ChildProcess& service, const juce::File& library, const juce::File& web, const juce::File& stateDir,
                           juce::String& transcript)
{
    if (! service.start (juce::StringArray { CALYRA_SERVICE_PATH, "--listen", "127.0.0.1:0", "--library", library.getFullPathName(), "--web",
                                             web.getFullPathName(), "--state-dir", stateDir.getFullPathName(), "--no-watch" }))
        return {};
    return waitForOrigin (service, transcript);
}
// A private home with a library folder, and the service serving it with the
// built page.
class RealPageInHost : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (web.getChildFile ("index.html").existsAsFile()) << "build the page first: scripts/build-web.sh";
        library.createDirectory();
    }

    // A fixture track (ClipFixtures) at 48 kHz in the library; its file's bytes.
    std::string addTrack (const juce::String& fileName, int channels, int length)
    {
        auto wav = wavBytes (channels, length, 48000.0);
        library.getChildFile (fileName).replaceWithData (wav.data(), wav.size());
        return wav;
    }

    // Starts the service; the origin it listens on, or empty.
    juce::String startLibraryService()
    {
        return startService (service, library, web, home.home.getChildFile ("service"), serviceOutput);
    }

    const juce::File web { CALYRA_WEB_DIST };
    TemporaryHome home;
    const juce::File library = home.home.getChildFile ("library");
    juce::ChildProcess service;
    juce::String serviceOutput;
};
} // namespace

TEST_F (RealPageInHost, ASavedProjectsTrackIsArmedFromTheService)
{
    constexpr int trackLength = 10 * 48000;
    const auto wav = addTrack ("Band - Ref.wav", 2, trackLength);

    const auto origin = startLibraryService();
    ASSERT_TRUE (origin.startsWith ("http://127.0.0.1:")) << serviceOutput;
    // The service signed the plug-in in for the origin it listens on, in the
    // file the plug-in reads for that origin.
    ASSERT_TRUE (getAuthTokenFile (origin).existsAsFile()) << serviceOutput;

    // What the page saved with the project: its track, by title and artist.
    const auto state = home.home.getChildFile ("state.txt");
    state.replaceWithText (R"({"calyra":1,"settings":{"track":{"title":"Ref","artist":"Band","url":"","art":"","id":"","duration":2}}})");

    const juce::File artifacts (CALYRA_ARTIFACTS_DIR);
    artifacts.createDirectory();

    // The play button sits at (30, 87) of the page at the window's first size.
    const auto output = home.home.getChildFile ("out.wav");
    const auto run = runHost ({ "editor", bundle().getFullPathName(), "--after-page", "--seconds", "7", "--state-in", state.getFullPathName(), "--click",
                                "30,87@3", "--out", output.getFullPathName(), "--screenshot",
                                artifacts.getChildFile ("real-page.png").getFullPathName() },
                              origin);
    const auto& transcript = run.output;
    service.kill();
    ASSERT_EQ (run.exitCode, 0) << transcript;

    const auto log = home.calyraFolder().getChildFile ("native.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("arm start: Ref - Band\n")) << log << transcript;
    EXPECT_TRUE (log.contains ("arm raw: fetch=ok bytes=" + juce::String ((juce::int64) wav.size()) + " decode=ok")) << log;
    EXPECT_TRUE (log.contains ("arm result: stage=2 clipSamples=" + juce::String (trackLength))) << log;

    // After the click the reference plays: the last second of the output is a
    // stretch of the track, sample for sample.
    expectLastSecondIsTrack (readWav (output), trackLength, transcript);
}

TEST_F (RealPageInHost, AReopenedProjectRearmsItsSlotsAndAKeySwitchesToTheSecond)
{
    // Two references in the saved project: a stereo one in slot 1 (active) and
    // a mono one in slot 2, which the page arms in the background. A click into
    // the page gives it the keyboard; "2" makes slot 2 active and "p" plays it:
    // the output's last second is the mono track, the same on both channels.
    constexpr int stereoLength = 10 * 48000, monoLength = 9 * 48000;
    addTrack ("Band - Ref.wav", 2, stereoLength);
    addTrack ("Band - Mono.wav", 1, monoLength);

    const auto origin = startLibraryService();
    ASSERT_TRUE (origin.startsWith ("http://127.0.0.1:")) << serviceOutput;

    const auto state = home.home.getChildFile ("state.txt");
    state.replaceWithText (
        R"({"calyra":1,"settings":{"active":0,"slots":[)"
        R"({"track":{"title":"Ref","artist":"Band","url":"","art":"","id":"","duration":10},"loop":{"a":0,"b":0,"on":true},"gain":1},)"
        R"({"track":{"title":"Mono","artist":"Band","url":"","art":"","id":"","duration":9},"loop":{"a":0,"b":0,"on":true},"gain":1}]}})");

    // The product name at the page's top left takes a click and does nothing with it.
    const auto output = home.home.getChildFile ("out.wav");
    const auto run = runHost ({ "editor", bundle().getFullPathName(), "--after-page", "--seconds", "8", "--state-in", state.getFullPathName(),
                                "--click", "40,28@3", "--key", "2@4,p@5", "--out", output.getFullPathName() },
                              origin);
    const auto& transcript = run.output;
    service.kill();
    ASSERT_EQ (run.exitCode, 0) << transcript;

    const auto log = home.calyraFolder().getChildFile ("native.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("arm result: stage=2 clipSamples=" + juce::String (stereoLength))) << log;
    EXPECT_TRUE (log.contains ("arm result: stage=2 clipSamples=" + juce::String (monoLength))) << log;
    EXPECT_TRUE (log.contains ("slot: 2 active (Mono - Band, armed)")) << log << transcript;

    // The last second: a stretch of the mono track, sample for sample, on both channels.
    expectLastSecondIsTrack (readWav (output), monoLength, transcript, 1);
}
