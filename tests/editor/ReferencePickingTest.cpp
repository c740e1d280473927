#include "editor/BrevantEditor.h"
#include "editor/ReferencePicking.h"
#include "plugin/BrevantProcessor.h"
#include "tests/editor/MessagePump.h"
#include "tests/editor/RecordingWebView.h"
#include "tests/editor/TemporaryHome.h"
#include "tests/support/TrackServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
class ReferencePicking : public testing::Test
{
protected:
    TemporaryHome home;
    const juce::File folder = home.home.getChildFile ("Music");

    void SetUp() override { folder.createDirectory(); }

    juce::File write (const juce::String& name, const std::string& bytes) const
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    // A file of the given size that takes no room on disk.
    juce::File sparse (const juce::String& name, juce::int64 size) const
    {
        const auto file = folder.getChildFile (name);
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE (fd, 0);
        EXPECT_EQ (::ftruncate (fd, (off_t) size), 0);
        ::close (fd);
        return file;
    }

    // The object handed to the page, parsed back from the script.
    static juce::var pageArgument (const juce::String& script)
    {
        const juce::String prefix ("window.BV_onNativeReference&&window.BV_onNativeReference(");
        EXPECT_TRUE (script.startsWith (prefix)) << script;
        EXPECT_TRUE (script.endsWith (");")) << script;
        return juce::JSON::parse (script.substring (prefix.length(), script.length() - 2));
    }
};

TEST_F (ReferencePicking, ChoicesThatNeedNoProbe)
{
    const struct
    {
        juce::File file;
        const char* reason;
    } refused[] = {
        { juce::File(), "cancel" },
        { folder.getChildFile ("missing.wav"), "cancel" },
        { folder, "cancel" },
        { sparse ("huge.wav", 600LL * 1024 * 1024), "toolarge" },
        { sparse ("just over.wav", maxReferenceFileBytes + 1), "toolarge" },
    };
    for (const auto& c : refused)
    {
        const auto pick = checkChosenReference (c.file);
        EXPECT_FALSE (pick.ok) << c.file.getFullPathName();
        EXPECT_EQ (pick.reason, c.reason);
        EXPECT_TRUE (pick.name.isEmpty() && pick.refUrl.isEmpty() && pick.durationSec == 0.0);
    }

    const auto limit = sparse ("at the limit.wav", maxReferenceFileBytes);
    EXPECT_TRUE (checkChosenReference (limit).ok);

    const auto take = write ("take.1.wav", "x");
    const auto pick = checkChosenReference (take);
    EXPECT_TRUE (pick.ok);
    EXPECT_EQ (pick.reason, "");
    EXPECT_EQ (pick.name, "take.1");
    EXPECT_EQ (pick.refUrl, "file://" + take.getFullPathName());
}

TEST_F (ReferencePicking, DurationFromTheBasicFormats)
{
    EXPECT_DOUBLE_EQ (probeReferenceDuration (write ("two seconds.wav", wavBytes (2, 88200, 44100.0))), 2.0);
    EXPECT_DOUBLE_EQ (probeReferenceDuration (write ("garbage.mp3", junkBytes (5000))), 0.0);
    EXPECT_DOUBLE_EQ (probeReferenceDuration (folder.getChildFile ("missing.wav")), 0.0);
}

TEST_F (ReferencePicking, ThePageHearsOnceWithEveryField)
{
    BrevantProcessor processor;
    auto editor = std::make_unique<BrevantEditor> (processor);
    editor->stopTimer();
    auto recorder = std::make_unique<RecordingWebView>();
    auto* page = recorder.get();
    editor->webView = std::move (recorder);

    // Cancelled: told at once.
    editor->referenceChosen (juce::File());
    ASSERT_EQ (page->scripts.size(), 1);
    auto told = pageArgument (page->scripts[0]);
    EXPECT_EQ (told["ok"], juce::var (false));
    EXPECT_EQ (told["reason"], juce::var ("cancel"));

    // Accepted: told once the length is known; garbage still counts as picked.
    const auto song = write ("Song.wav", wavBytes (1, 22050, 44100.0));
    editor->referenceChosen (song);
    ASSERT_TRUE (pumpMessagesUntil ([page] { return page->scripts.size() == 2; }));
    told = pageArgument (page->scripts[1]);
    auto* object = told.getDynamicObject();
    ASSERT_NE (object, nullptr);
    juce::StringArray order;
    for (const auto& property : object->getProperties())
        order.add (property.name.toString());
    EXPECT_EQ (order, juce::StringArray ({ "ok", "reason", "name", "refUrl", "durationSec" }));
    EXPECT_EQ (told["ok"], juce::var (true));
    EXPECT_EQ (told["name"], juce::var ("Song"));
    EXPECT_EQ (told["refUrl"], juce::var ("file://" + song.getFullPathName()));
    EXPECT_DOUBLE_EQ ((double) told["durationSec"], 0.5);

    editor->referenceChosen (write ("noise.flac", junkBytes (3000)));
    ASSERT_TRUE (pumpMessagesUntil ([page] { return page->scripts.size() == 3; }));
    EXPECT_EQ (pageArgument (page->scripts[2])["ok"], juce::var (true));
    EXPECT_EQ ((double) pageArgument (page->scripts[2])["durationSec"], 0.0);

    // Closed while the length is measured: nothing arrives, nothing breaks.
    editor->referenceChosen (song);
    editor.reset();
    pumpMessagesUntil ([] { return false; }, 300);
}
} // namespace
