#include "tests/support/TrackServer.h"
#include "tracks/Downloads.h"

#include <gtest/gtest.h>

namespace
{
class Downloads : public testing::Test
{
protected:
    TrackServer server;
    const juce::File folder = juce::File::createTempFile ("calyra-downloads");

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::URL at (const char* path) const { return juce::URL (server.origin() + path); }
};

TEST_F (Downloads, MoreThan1024BytesCount)
{
    const struct
    {
        int status;
        size_t bytes;
        bool counts;
    } cases[] = { { 200, 1024, false }, { 200, 1025, true }, { 200, 0, false }, { 500, 2000, true } };

    for (const auto& c : cases)
    {
        server.route ("/f", { c.status, junkBytes (c.bytes) });
        const auto target = folder.getChildFile ("f.mp3");
        EXPECT_EQ (downloadToFile (at ("/f"), target), c.counts) << c.bytes;
        EXPECT_EQ (target.getSize(), (juce::int64) c.bytes) << c.bytes;
    }
    // Nothing but the target is left beside it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (Downloads, NoConnectionLeavesTheTargetAlone)
{
    const auto target = folder.getChildFile ("kept.mp3");
    target.replaceWithText ("older whole file");
    EXPECT_FALSE (downloadToFile (juce::URL (refusingOrigin() + "/f"), target));
    EXPECT_EQ (target.loadFileAsString(), "older whole file");
    EXPECT_FALSE (downloadToFile (juce::URL(), target));
    EXPECT_EQ (target.loadFileAsString(), "older whole file");
}

TEST_F (Downloads, JobsWritingOneNameNeverMix)
{
    // Two slow downloads of different bodies to the same name: the file ends
    // up as one of them, whole.
    server.route ("/a", { 200, std::string (200000, 'a'), 100 });
    server.route ("/b", { 200, std::string (300000, 'b'), 50 });
    const auto target = folder.getChildFile ("same.mp3");

    std::thread other ([&] { EXPECT_TRUE (downloadToFile (at ("/a"), target)); });
    EXPECT_TRUE (downloadToFile (at ("/b"), target));
    other.join();

    const auto text = target.loadFileAsString();
    const bool allA = text.length() == 200000 && text.containsOnly ("a");
    const bool allB = text.length() == 300000 && text.containsOnly ("b");
    EXPECT_TRUE (allA || allB);
}

TEST_F (Downloads, ImagesFrom64BytesThatDecode)
{
    juce::Image picture (juce::Image::RGB, 8, 8, true);
    picture.setPixelAt (3, 4, juce::Colours::red);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (picture, png);
    ASSERT_GE (png.getDataSize(), 64u);
    const std::string pngBytes (static_cast<const char*> (png.getData()), png.getDataSize());

    server.route ("/png", { 200, pngBytes });
    server.route ("/short", { 200, pngBytes.substr (0, 63) });
    server.route ("/junk", { 200, junkBytes (500) });

    const auto image = downloadImage (at ("/png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 8);
    EXPECT_EQ (image.getPixelAt (3, 4).getRed(), 255);
    EXPECT_FALSE (downloadImage (at ("/short")).isValid());
    EXPECT_FALSE (downloadImage (at ("/junk")).isValid());
    EXPECT_FALSE (downloadImage (juce::URL (refusingOrigin() + "/png")).isValid());
}
} // namespace
