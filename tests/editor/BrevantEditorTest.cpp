#include "editor/BrevantEditor.h"
#include "editor/ServiceOrigin.h"
#include "editor/UserFiles.h"
#include "plugin/BrevantProcessor.h"
#include "tests/editor/MessagePump.h"
#include "tests/editor/RecordingWebView.h"
#include "tests/editor/TemporaryHome.h"

#include <gtest/gtest.h>

// Here the web view helper is not installed beside the test binary, so every
// editor runs the way a broken installation would: without a page.
namespace
{
class EditorWindow : public testing::Test
{
protected:
    TemporaryHome home;
    BrevantProcessor processor;

    std::unique_ptr<BrevantEditor> open() { return std::make_unique<BrevantEditor> (processor); }

    static juce::Component& page (BrevantEditor& editor) { return *editor.webView; }
};

// Counts the bounds changes of a component.
struct BoundsCounter : juce::ComponentListener
{
    int changes = 0;
    void componentMovedOrResized (juce::Component&, bool, bool) override { ++changes; }
};

TEST_F (EditorWindow, OpensAtItsSizeWithinTheLimitsAndTellsTheProcessor)
{
    auto editor = open();
    EXPECT_EQ (editor->getWidth(), 1180);
    EXPECT_EQ (editor->getHeight(), 760);
    EXPECT_TRUE (editor->isResizable());
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 720);
    EXPECT_EQ (limits->getMinimumHeight(), 480);
    EXPECT_EQ (limits->getMaximumWidth(), 2600);
    EXPECT_EQ (limits->getMaximumHeight(), 1700);
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 60);
    EXPECT_TRUE (processor.editorOpen.load());

    // Closing stops analysis, which the page switches on again next time.
    processor.setAnalyzer (true);
    editor.reset();
    EXPECT_FALSE (processor.editorOpen.load());
    EXPECT_FALSE (processor.analyzerOn.load());
}

TEST_F (EditorWindow, StripTakesTheBottomAndThePageTheRest)
{
    const struct
    {
        int height, strip;
    } cases[] = { { 760, 44 }, { 45, 44 }, { 44, 44 }, { 30, 30 }, { 0, 0 } };

    auto editor = open();
    for (const auto& c : cases)
    {
        editor->setBounds (0, 0, 900, c.height);
        EXPECT_EQ (editor->dragStrip.getBounds(), juce::Rectangle<int> (0, c.height - c.strip, 900, c.strip)) << c.height;
        EXPECT_EQ (page (*editor).getBounds(), juce::Rectangle<int> (0, 0, 900, c.height - c.strip)) << c.height;
        // No room left for the page: it is hidden, never shown at zero size.
        EXPECT_EQ (page (*editor).isVisible(), c.height > c.strip) << c.height;
    }
    editor->setBounds (0, 0, 900, 300);
    EXPECT_TRUE (page (*editor).isVisible());
    editor->setBounds (0, 0, 0, 300);
    EXPECT_FALSE (page (*editor).isVisible());
    EXPECT_FALSE (editor->dragStrip.isOpaque());
    EXPECT_TRUE (editor->dragStrip.isVisible());
}

TEST_F (EditorWindow, PaintsItsBackgroundColour)
{
    auto editor = open();
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    editor->paint (g);
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xff211d18u);
    EXPECT_EQ (image.getPixelAt (39, 39).getARGB(), 0xff211d18u);
}

TEST_F (EditorWindow, NudgesThePageOnTicks3816And24Only)
{
    const struct
    {
        int width, height;
        bool nudges;
    } cases[] = { { 1180, 760, true }, { 900, 45, true }, { 900, 44, false }, { 1, 760, false } };

    for (const auto& c : cases)
    {
        auto editor = open();
        editor->stopTimer(); // ticks are driven by hand
        editor->setBounds (0, 0, c.width, c.height);

        BoundsCounter counter;
        page (*editor).addComponentListener (&counter);
        std::vector<int> nudgedTicks;
        for (int tick = 1; tick <= 40; ++tick)
        {
            const int before = counter.changes;
            editor->timerCallback();
            if (counter.changes != before)
            {
                nudgedTicks.push_back (tick);
                EXPECT_EQ (counter.changes - before, 2) << "tick " << tick; // narrower, then back
            }
        }
        page (*editor).removeComponentListener (&counter);

        const std::vector<int> expected = c.nudges ? std::vector<int> { 3, 8, 16, 24 } : std::vector<int>();
        EXPECT_EQ (nudgedTicks, expected) << c.width << "x" << c.height;
        EXPECT_EQ (editor->layoutTicks, 25);
        EXPECT_EQ (page (*editor).getBounds(), juce::Rectangle<int> (0, 0, c.width, std::max (0, c.height - 44)));
    }
}

TEST_F (EditorWindow, ReadsTheStoredTokenWhenItOpens)
{
    EXPECT_EQ (open()->authToken, "");
    BrevantEditor::saveAuthToken ("tok-1");
    getAuthTokenFile (defaultServiceOrigin).appendText ("\n");
    EXPECT_EQ (open()->authToken, "tok-1");
}

TEST_F (EditorWindow, EachProcessorHasItsOwnWebViewProfile)
{
    BrevantProcessor other;
    const auto first = open()->makeWebViewOptions();
    const auto again = open()->makeWebViewOptions();
    const auto second = BrevantEditor (other).makeWebViewOptions();

    EXPECT_EQ (first.profileFolder, home.calyraFolder().getChildFile ("WebView").getChildFile (processor.instanceId.toString()));
    EXPECT_EQ (first.profileFolder.getFileName().length(), 32);
    EXPECT_TRUE (first.profileFolder.getFileName().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (again.profileFolder, first.profileFolder);
    EXPECT_NE (second.profileFolder, first.profileFolder);
    EXPECT_TRUE (first.autoplayWithoutGesture);
}

TEST_F (EditorWindow, ReopeningWithACurrentTrackShowsItAsPreparing)
{
    EXPECT_EQ (open()->dragStrip.prompt, "Play a track, then drag from here onto a DAW track");

    processor.trackTitle = "Night Drive";
    processor.trackArtist = "Ada";
    processor.trackUrl = "/api/track-raw?id=7";
    auto editor = open();
    EXPECT_EQ (editor->dragStrip.prompt, juce::String (juce::CharPointer_UTF8 ("Preparing \"Night Drive\" for drag\xe2\x80\xa6")));
    EXPECT_FALSE (editor->dragStrip.ready);
    EXPECT_EQ (editor->lastTrackKey, "Night Drive\nAda\n/api/track-raw?id=7");
    EXPECT_EQ (editor->dragTitle, "Night Drive");
    EXPECT_EQ (editor->dragArtist, "Ada");
}

TEST_F (EditorWindow, WithoutItsHelperTheEditorLogsOnceAndScriptsFail)
{
    auto editor = open();
    const auto log = juce::StringArray::fromLines (home.calyraFolder().getChildFile ("native.log").loadFileAsString().trim());
    ASSERT_EQ (log.size(), 1);
    EXPECT_TRUE (log[0].contains ("web view: helper not found at ")) << log[0];

    std::vector<WebView::Result> results;
    editor->webView->evaluateJavascript ("1 + 1", [&] (const WebView::Result& r) { results.push_back (r); });
    editor->webView->evaluateJavascript ("2 + 2", [&] (const WebView::Result& r) { results.push_back (r); });
    EXPECT_TRUE (results.empty()); // never from inside the call

    ASSERT_TRUE (pumpMessagesUntil ([&] { return results.size() == 2; }));
    for (const auto& result : results)
    {
        EXPECT_FALSE (result.succeeded);
        EXPECT_TRUE (result.error.contains ("helper not found")) << result.error;
    }

    // Ticks go on without a page.
    for (int i = 0; i < 30; ++i)
        editor->timerCallback();
}

TEST (PageRetryTimes, HalfASecondThenDoublingUpToFiveSeconds)
{
    PageRetry retry;
    EXPECT_FALSE (retry.tryDue (0.0)); // nothing failed yet

    double now = 1000.0;
    for (const double delay : { 500.0, 1000.0, 2000.0, 4000.0, 5000.0, 5000.0 })
    {
        retry.loadFailed (now);
        EXPECT_FALSE (retry.tryDue (now + delay - 1.0)) << delay;
        EXPECT_TRUE (retry.tryDue (now + delay)) << delay;
        EXPECT_FALSE (retry.tryDue (now + delay + 1.0)) << "once only";
        now += delay;
    }
    retry.loaded();
    EXPECT_EQ (retry.failures(), 0);
    EXPECT_FALSE (retry.tryDue (now + 60000.0));

    // Once loaded, the next failure starts from half a second again.
    retry.loadFailed (now);
    EXPECT_TRUE (retry.tryDue (now + 500.0));
}

TEST_F (EditorWindow, AMissingPageIsExplainedAndTriedAgainUntilItLoads)
{
    auto editor = open();
    editor->stopTimer();
    auto recorder = std::make_unique<RecordingWebView>();
    auto& page = *recorder;
    editor->webView = std::move (recorder);

    const auto url = BrevantEditor::pageUrl();
    EXPECT_EQ (url, "http://127.0.0.1:47465/?plugin=1");
    editor->pageLoadFinished (url, false, "Could not connect to 127.0.0.1: <Connection refused>");
    ASSERT_EQ (page.documents.size(), 1);
    const auto& document = page.documents[0];
    EXPECT_TRUE (document.contains ("http://127.0.0.1:47465")) << document;
    EXPECT_TRUE (document.contains ("bash scripts/start-service.sh")) << document;
    EXPECT_TRUE (document.contains ("bash scripts/setup.sh")) << document;
    EXPECT_TRUE (document.contains ("&lt;Connection refused&gt;")) << "the reason is shown as text, not markup";
    EXPECT_FALSE (document.contains ("<Connection"));

    // The window's own document loading is not the page loading.
    editor->pageLoadFinished ("about:blank", true, {});
    EXPECT_EQ (editor->pageRetry.failures(), 1);

    // The next tick after half a second tries the page again.
    editor->timerCallback();
    EXPECT_TRUE (page.urls.isEmpty());
    juce::Thread::sleep (520);
    editor->timerCallback();
    EXPECT_EQ (page.urls, juce::StringArray (url));

    // Once it loads, no more tries.
    editor->pageLoadFinished (url, true, {});
    juce::Thread::sleep (520);
    editor->timerCallback();
    EXPECT_EQ (page.urls.size(), 1);
    EXPECT_EQ (page.documents.size(), 1);
}
} // namespace

// An application with a transport of its own (the standalone one) takes the
// page's Space; a plug-in in a host has none and Space goes to the host.
TEST_F (EditorWindow, SpaceGoesToTheApplicationsOwnTransportWhenItHasOne)
{
    int toggles = 0;
    processor.ownTransportToggle = [&] { ++toggles; };
    auto editor = open();
    editor->sendSpaceToHost();
    editor->sendSpaceToHost();
    EXPECT_EQ (toggles, 2);
    processor.ownTransportToggle = nullptr;
}
