#include "editor/BrevantEditor.h"
#include "editor/UserFiles.h"
#include "plugin/BrevantProcessor.h"
#include "tests/editor/MessagePump.h"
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
    }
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
    getAuthTokenFile().appendText ("\n");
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
} // namespace
