#include "editor/BrevantEditor.h"
#include "editor/UserFiles.h"
#include "plugin/BrevantProcessor.h"
#include "tests/editor/MessagePump.h"
#include "tests/editor/RecordingWebView.h"
#include "tests/editor/TemporaryHome.h"
#include "tests/support/TrackServer.h"
#include "tracks/TrackRequest.h"

#include <gtest/gtest.h>

namespace
{
constexpr int armingStage = (int) ArmStage::arming;

class TrackPreparation : public testing::Test
{
protected:
    TemporaryHome home;
    TrackServer server;
    BrevantProcessor processor;
    std::unique_ptr<BrevantEditor> editor;
    RecordingWebView* page = nullptr;
    const std::string wav48k = wavBytes (2, 4800, 48000.0);

    void SetUp() override
    {
        setenv ("CALYRA_SERVICE_ORIGIN", server.origin().toRawUTF8(), 1);
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        editor.reset();
        // Let every worker's completion arrive (and be dropped) before the next test.
        pumpMessagesUntil ([] { return false; }, 300);
        unsetenv ("CALYRA_SERVICE_ORIGIN");
    }

    void open (const juce::String& token = "t0k")
    {
        editor = std::make_unique<BrevantEditor> (processor);
        auto recorder = std::make_unique<RecordingWebView>();
        page = recorder.get();
        editor->webView = std::move (recorder);
        editor->stopTimer(); // the tests drive the editor themselves
        editor->authToken = token;
    }

    bool settled() const { return editor->armStage.load() != armingStage && editor->dragStrip.ready == (editor->dragFile != juce::File()); }

    bool waitForArming() { return pumpMessagesUntil ([this] { return editor->armStage.load() != armingStage; }); }

    bool sawRequest (const std::string& target) const
    {
        const auto seen = server.requests();
        return std::find (seen.begin(), seen.end(), target) != seen.end();
    }

    juce::String nativeLog() const { return getUserDataFolder().getChildFile ("native.log").loadFileAsString(); }
};

TEST_F (TrackPreparation, AnnouncedTrackIsArmedOfferedAndShown)
{
    juce::Image picture (juce::Image::RGB, 16, 16, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (picture, png);

    server.route ("/api/track-raw", { 200, wav48k });
    server.route ("/api/track-file", { 200, junkBytes (3000) });
    server.route ("/api/cover", { 200, std::string (static_cast<const char*> (png.getData()), png.getDataSize()) });
    processor.setReferenceClip (makeClip (1, 100));
    open();

    editor->onTrackChanged ("T", "A", "", "/api/cover?id=1");
    // At once: the processor's old reference is gone and the strip waits.
    EXPECT_FALSE (processor.hasReferenceClip());
    EXPECT_EQ (processor.trackTitle, "T");
    EXPECT_EQ (editor->armStage.load(), armingStage);
    EXPECT_FALSE (editor->dragStrip.ready);
    EXPECT_EQ (editor->dragStrip.prompt, BrevantEditor::DragStrip::preparingPrompt ("T"));

    ASSERT_TRUE (pumpMessagesUntil ([this] { return editor->armStage.load() != armingStage && editor->dragStrip.ready
                                                     && editor->dragStrip.cover.isValid(); }));
    EXPECT_EQ (editor->armStage.load(), (int) ArmStage::armed);
    ASSERT_TRUE (processor.hasReferenceClip());
    EXPECT_EQ (editor->dragFile, getDragFolder().getChildFile ("A - T.mp3"));
    EXPECT_EQ (editor->dragFile.getSize(), 3000);
    EXPECT_TRUE (page->scripts.isEmpty());

    EXPECT_TRUE (sawRequest ("/api/track-raw?title=T&artist=A&token=t0k"));
    EXPECT_TRUE (sawRequest ("/api/track-file?title=T&artist=A&token=t0k"));
    EXPECT_TRUE (sawRequest ("/api/cover?id=1&token=t0k"));
    EXPECT_TRUE (nativeLog().contains ("arm start: T - A\n"));
    EXPECT_TRUE (nativeLog().contains ("arm result: stage=2 clipSamples=4800\n"));

    // Only the drag file is left in the folder.
    juce::StringArray names;
    for (const auto& f : getDragFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    EXPECT_EQ (names, juce::StringArray ("A - T.mp3"));
}

TEST_F (TrackPreparation, FailuresReachTheStripAndThePage)
{
    open ("");
    editor->onTrackChanged ("T", "", "", "");
    ASSERT_TRUE (pumpMessagesUntil ([this] { return settled() && editor->dragStrip.prompt != BrevantEditor::DragStrip::preparingPrompt ("T"); }));

    EXPECT_EQ (editor->armStage.load(), (int) ArmStage::fetchFailed);
    EXPECT_FALSE (processor.hasReferenceClip());
    EXPECT_EQ (page->scripts, juce::StringArray ("window.BV_clipArmFailed&&window.BV_clipArmFailed(\"fetch\");"));
    EXPECT_FALSE (editor->dragStrip.ready);
    EXPECT_EQ (editor->dragStrip.prompt, "Couldn't prepare this track for drag");
    EXPECT_FALSE (editor->dragStrip.cover.isValid());
    // Signed out: no token parameter at all (an empty artist goes as a bare name).
    EXPECT_TRUE (sawRequest ("/api/track-raw?title=T&artist"));
}

TEST_F (TrackPreparation, TheNewerTrackWins)
{
    server.route ("/slow", { 200, wavBytes (1, 4800, 48000.0), 600 });
    server.route ("/fast", { 200, wav48k });
    open();

    editor->onTrackChanged ("First", "A", "/slow", "");
    editor->onTrackChanged ("Second", "A", "/fast", "");
    ASSERT_TRUE (waitForArming());
    // Let the first track's jobs finish too; their results must change nothing.
    pumpMessagesUntil ([] { return false; }, 1200);

    EXPECT_EQ (editor->armStage.load(), (int) ArmStage::armed);
    ASSERT_TRUE (processor.hasReferenceClip());
    EXPECT_EQ (editor->dragFile, getDragFolder().getChildFile ("A - Second.mp3"));
    EXPECT_TRUE (sawRequest ("/slow?token=t0k"));
    EXPECT_TRUE (nativeLog().contains ("arm start: First - A (no fallback)"));
    // No clip download of either job is left behind.
    EXPECT_TRUE (getDragFolder().findChildFiles (juce::File::findFiles, false, "*clip-*").isEmpty());
}

TEST_F (TrackPreparation, TheClipIsMadeAtTheProcessorsRateOr44100)
{
    BrevantProcessor unprepared;
    server.route ("/api/track-raw", { 200, wav48k });
    for (auto* target : { &processor, &unprepared })
    {
        auto window = std::make_unique<BrevantEditor> (*target);
        window->stopTimer();
        window->onTrackChanged ("T", "A", "", "");
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window->armStage.load() == (int) ArmStage::armed; }));
        EXPECT_EQ (target->referenceLength.load(), target == &processor ? 4800 : 4410);
    }
}

TEST_F (TrackPreparation, LocalFilesAreOfferedAndArmedInPlace)
{
    const auto file = home.home.getChildFile ("My Take.wav");
    file.replaceWithData (wav48k.data(), wav48k.size());
    open();

    editor->onTrackChanged ("My Take", "", "file://" + file.getFullPathName(), "");
    EXPECT_TRUE (editor->dragStrip.ready);
    EXPECT_EQ (editor->dragFile, file);
    ASSERT_TRUE (waitForArming());
    EXPECT_EQ (editor->armStage.load(), (int) ArmStage::armed);
    EXPECT_TRUE (processor.hasReferenceClip());
    EXPECT_TRUE (file.existsAsFile());

    editor->onTrackChanged ("Gone", "", "file://" + file.getSiblingFile ("gone.wav").getFullPathName(), "");
    EXPECT_FALSE (editor->dragStrip.ready);
    EXPECT_EQ (editor->dragStrip.prompt, "Reference file not found");
    ASSERT_TRUE (waitForArming());
    EXPECT_EQ (editor->armStage.load(), (int) ArmStage::decodeFailed);
    EXPECT_FALSE (processor.hasReferenceClip());
    EXPECT_EQ (page->scripts, juce::StringArray ("window.BV_clipArmFailed&&window.BV_clipArmFailed(\"decode\");"));

    EXPECT_TRUE (server.requests().empty());
    EXPECT_FALSE (nativeLog().contains ("arm "));
}

TEST_F (TrackPreparation, HostileUrlsRequestNothing)
{
    server.route ("/api/track-raw", { 200, wav48k });
    open();
    for (const auto* url : { "//evil.example/x", "@evil.example/x", "http://evil.example/x" })
    {
        SCOPED_TRACE (url);
        page->scripts.clear();
        editor->onTrackChanged (juce::String ("T ") + url, "A", url, "");
        ASSERT_TRUE (pumpMessagesUntil ([this] { return settled() && editor->dragStrip.prompt == "Couldn't prepare this track for drag"; }));
        EXPECT_EQ (editor->armStage.load(), (int) ArmStage::fetchFailed);
        EXPECT_EQ (page->scripts, juce::StringArray ("window.BV_clipArmFailed&&window.BV_clipArmFailed(\"fetch\");"));
    }
    EXPECT_TRUE (server.requests().empty());
    EXPECT_TRUE (nativeLog().contains ("refused the page's url"));
}

TEST_F (TrackPreparation, ClosingTheWindowDropsEveryResult)
{
    server.route ("/api/track-raw", { 200, wav48k, 300 });
    server.route ("/api/track-file", { 200, junkBytes (3000), 300 });
    open();
    editor->onTrackChanged ("T", "A", "", "/api/cover?id=1");
    editor.reset();
    pumpMessagesUntil ([] { return false; }, 900);
    EXPECT_FALSE (processor.hasReferenceClip());
    EXPECT_TRUE (getDragFolder().findChildFiles (juce::File::findFiles, false, "*clip-*").isEmpty());
}

TEST_F (TrackPreparation, AReopenedWindowPreparesTheTrackAgain)
{
    server.route ("/api/track-raw", { 200, wav48k });
    server.route ("/api/track-file", { 200, junkBytes (3000) });
    processor.setTrackInfo ("T", "A");
    processor.trackUrl = "";

    open(); // resumes in its constructor
    EXPECT_EQ (editor->lastTrackKey, "T\nA\n");
    ASSERT_TRUE (pumpMessagesUntil ([this] { return editor->armStage.load() == (int) ArmStage::armed && editor->dragStrip.ready; }));
    EXPECT_TRUE (processor.hasReferenceClip());

    // With the clip still in the processor only the drag file is prepared
    // again, and the page is told at once that the reference is armed.
    editor.reset();
    open();
    EXPECT_EQ (editor->armStage.load(), (int) ArmStage::armed);
    ASSERT_TRUE (pumpMessagesUntil ([this] { return editor->dragStrip.ready; }));
    EXPECT_EQ (editor->armStage.load(), (int) ArmStage::armed);
}
} // namespace
