#include "tracks/TrackRequest.h"
#include "tests/editor/TemporaryHome.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
const juce::String origin ("http://127.0.0.1:47465");

TEST (DragFileName, ArtistTitleLegalAndCut)
{
    const struct
    {
        const char* artist;
        const char* title;
        juce::String expected;
    } cases[] = {
        { "A", "B", "A - B.mp3" },
        { "", "B", "B.mp3" },
        { "", "?*<>|\"", "track.mp3" },
        { "", "  ", "track.mp3" },
        { "AC/DC", "T", "ACDC - T.mp3" },
        { "", "Song: Live", "Song Live.mp3" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (makeDragFileName (c.artist, c.title), c.expected) << c.artist << " / " << c.title;

    const auto longTitle = juce::String::repeatedString ("x", 200);
    EXPECT_EQ (makeDragFileName ({}, longTitle), juce::String::repeatedString ("x", 120) + ".mp3");
    EXPECT_EQ (makeDragFileName ("Art", longTitle), "Art - " + juce::String::repeatedString ("x", 114) + ".mp3");
}

TEST (TrackRequestUrl, EndpointPageUrlAndToken)
{
    const struct
    {
        const char* pageUrl;
        const char* token;
        const char* endpoint;
        juce::String expected;
    } cases[] = {
        { "", "t0k", "/api/track-file", origin + "/api/track-file?title=Song%20One&artist=A%26B&token=t0k" },
        { "", "", "/api/track-file", origin + "/api/track-file?title=Song%20One&artist=A%26B" },
        { "", "t0k", "/api/track-raw", origin + "/api/track-raw?title=Song%20One&artist=A%26B&token=t0k" },
        { "/api/track?id=42&form=raw", "t0k", "/api/track-raw", origin + "/api/track?id=42&form=raw&token=t0k" },
        { "/api/track?id=42", "", "/api/track-file", origin + "/api/track?id=42" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (makeTrackRequestUrl (origin, c.endpoint, "Song One", "A&B", c.pageUrl, c.token).toString (true), c.expected)
            << c.pageUrl << " " << c.token;
}

TEST (TrackRequestUrl, OnlyPathsBelowTheOriginMayBeRequested)
{
    const juce::String refused[] = { "//evil.example/x",       "@evil.example/x",   "http://evil.example/x",
                                     "/x//evil.example",       "/x@evil.example",   "/x\\evil",
                                     "/x\ny",                  "/x\ty",             juce::String ("/x") + juce::String::charToString (0x7f),
                                     "api/track?id=1",         "file:///etc/passwd" };
    for (const auto& url : refused)
        EXPECT_TRUE (whyPageUrlRefused (url).isNotEmpty()) << url;

    for (const auto* url : { "/api/track?id=1", "/api/track?id=1&form=raw", "/a/b:c" })
        EXPECT_TRUE (whyPageUrlRefused (url).isEmpty()) << url;
}

TEST (CoverUrl, TheTokenGoesOnlyToTheService)
{
    const struct
    {
        const char* art;
        juce::String expected;
    } cases[] = {
        { "", "" },
        { "/api/cover?id=7", origin + "/api/cover?id=7&token=t0k" },
        { "http://127.0.0.1:47465/api/cover?id=7", origin + "/api/cover?id=7&token=t0k" },
        { "https://images.example/c.jpg", "https://images.example/c.jpg" },
        { "http://127.0.0.1:47465.evil.example/c.jpg", "http://127.0.0.1:47465.evil.example/c.jpg" },
        { "//evil.example/c.jpg", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (makeCoverUrl (origin, c.art, "t0k").toString (true), c.expected) << c.art;
}
} // namespace

#if JUCE_LINUX
TEST (DragFolder, APrivateFolderInTheUsersOwnCache)
{
    TemporaryHome home;
    const auto expected = home.home.getChildFile (".cache/CalyraDrag");
    EXPECT_EQ (getDragFolder(), expected);
    ASSERT_TRUE (makeDragFolder());
    struct stat info {};
    ASSERT_EQ (::stat (expected.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // One made earlier with an open mode is closed again.
    ::chmod (expected.getFullPathName().toRawUTF8(), 0777);
    ASSERT_TRUE (makeDragFolder());
    ::stat (expected.getFullPathName().toRawUTF8(), &info);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // Something that is not a real folder in its place is not used.
    expected.deleteRecursively();
    const auto elsewhere = home.home.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), expected.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (makeDragFolder());

    // XDG_CACHE_HOME names the cache when it is an absolute path.
    setenv ("XDG_CACHE_HOME", home.home.getChildFile ("xdg").getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (getDragFolder(), home.home.getChildFile ("xdg/CalyraDrag"));
    setenv ("XDG_CACHE_HOME", "relative", 1);
    EXPECT_EQ (getDragFolder(), expected);
}
#endif
