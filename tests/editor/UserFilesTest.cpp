#include "editor/BrevantEditor.h"
#include "editor/ServiceOrigin.h"
#include "editor/UserFiles.h"
#include "tests/editor/TemporaryHome.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <thread>

namespace
{
class UserFiles : public testing::Test
{
protected:
    TemporaryHome home;

    juce::StringArray logLines() const
    {
        juce::StringArray lines;
        lines.addLines (home.calyraFolder().getChildFile ("native.log").loadFileAsString());
        lines.removeEmptyStrings (false);
        return lines;
    }

    static bool isStamped (const juce::String& line, const std::string& message)
    {
        static const std::regex stamp ("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)  (.*)$");
        std::smatch match;
        const auto text = line.toStdString();
        return std::regex_match (text, match, stamp) && match[2] == message;
    }
};

TEST_F (UserFiles, TokenFileLivesInTheUserDataFolder)
{
    EXPECT_EQ (getAuthTokenFile (defaultServiceOrigin), home.calyraFolder().getChildFile ("auth.token"));
    EXPECT_FALSE (getAuthTokenFile (defaultServiceOrigin).exists());
    EXPECT_EQ (readAuthToken (defaultServiceOrigin), "");
}

TEST_F (UserFiles, EachServiceOriginHasATokenOfItsOwn)
{
    const struct
    {
        const char* origin;
        const char* fileName;
    } cases[] = {
        { "http://127.0.0.1:47465", "auth.token" },
        { "http://127.0.0.1:47465/", "auth.token" },
        { "HTTP://127.0.0.1:47465", "auth.token" },
        { "http://127.0.0.1:47466", "auth-http-127.0.0.1-47466.token" },
        { "http://localhost:8080", "auth-http-localhost-8080.token" },
        { "https://Studio.example", "auth-https-studio.example.token" },
        { "http://[::1]:47465", "auth-http----1--47465.token" },
        { "http://a/../../x", "auth-http-a-..-..-x.token" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getAuthTokenFile (c.origin), home.calyraFolder().getChildFile (c.fileName)) << c.origin;

    // Signing in to a second service leaves the first one signed in.
    writeAuthTokenFile (defaultServiceOrigin, "first");
    writeAuthTokenFile ("http://localhost:8080", "second");
    EXPECT_EQ (readAuthToken (defaultServiceOrigin), "first");
    EXPECT_EQ (readAuthToken ("http://localhost:8080"), "second");
    writeAuthTokenFile ("http://localhost:8080", {});
    EXPECT_EQ (readAuthToken (defaultServiceOrigin), "first");
    EXPECT_EQ (readAuthToken ("http://localhost:8080"), "");
}

TEST_F (UserFiles, TokenIsReadTrimmed)
{
    const struct
    {
        const char* stored;
        const char* read;
    } cases[] = {
        { "abc.def\n", "abc.def" },
        { "abc.def\r\n", "abc.def" },
        { "  \tabc def \n\n", "abc def" },
        { "", "" },
    };
    home.calyraFolder().createDirectory();
    for (const auto& c : cases)
    {
        getAuthTokenFile (defaultServiceOrigin).replaceWithText (c.stored, false, false, nullptr);
        EXPECT_EQ (readAuthToken (defaultServiceOrigin), c.read) << c.stored;
    }

    // A folder in the token file's place is no token.
    getAuthTokenFile (defaultServiceOrigin).deleteFile();
    getAuthTokenFile (defaultServiceOrigin).createDirectory();
    EXPECT_EQ (readAuthToken (defaultServiceOrigin), "");
}

TEST_F (UserFiles, SavedTokenIsPrivateAndReplacesTheOldOne)
{
    // A token file left readable by others is replaced by a private one.
    home.calyraFolder().createDirectory();
    getAuthTokenFile (defaultServiceOrigin).replaceWithText ("old");
    chmod (getAuthTokenFile (defaultServiceOrigin).getFullPathName().toRawUTF8(), 0644);

    BrevantEditor::saveAuthToken ("eyJhbGciOi.token");

    struct stat info {};
    ASSERT_EQ (stat (getAuthTokenFile (defaultServiceOrigin).getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (getAuthTokenFile (defaultServiceOrigin).loadFileAsString(), "eyJhbGciOi.token");
    EXPECT_EQ (readAuthToken (defaultServiceOrigin), "eyJhbGciOi.token");

    // Only the token file is left behind, no temporary file.
    EXPECT_EQ (home.calyraFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (home.calyraFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (UserFiles, SavingCreatesTheFolderAndWritesLineBreaksAsCrLf)
{
    BrevantEditor::saveAuthToken (juce::String (juce::CharPointer_UTF8 ("a\nb\xc3\xa9")));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (getAuthTokenFile (defaultServiceOrigin).loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String (juce::CharPointer_UTF8 ("a\r\nb\xc3\xa9")));
    EXPECT_EQ (bytes.getSize(), 6u); // UTF-8 without byte-order mark
}

TEST_F (UserFiles, EmptyTokenLogsOut)
{
    BrevantEditor::saveAuthToken ("token");
    ASSERT_TRUE (getAuthTokenFile (defaultServiceOrigin).existsAsFile());
    BrevantEditor::saveAuthToken ({});
    EXPECT_FALSE (getAuthTokenFile (defaultServiceOrigin).exists());

    // Logging out again, with no file and even no folder, is silent.
    BrevantEditor::saveAuthToken ({});
    home.calyraFolder().deleteRecursively();
    BrevantEditor::saveAuthToken ({});
    EXPECT_FALSE (getAuthTokenFile (defaultServiceOrigin).exists());
}

TEST_F (UserFiles, LogLinesAreStampedAndLineFeedsContinueWithoutStamp)
{
    appendNativeLog ("first");
    appendNativeLog ("two\nlines");
    appendNativeLog ("");

    const auto lines = juce::StringArray::fromLines (home.calyraFolder().getChildFile ("native.log").loadFileAsString());
    ASSERT_EQ (lines.size(), 5); // four lines, each ended by a line feed
    EXPECT_TRUE (isStamped (lines[0], "first")) << lines[0];
    EXPECT_TRUE (isStamped (lines[1], "two")) << lines[1];
    EXPECT_EQ (lines[2], "lines");
    EXPECT_TRUE (isStamped (lines[3], "")) << lines[3];
    EXPECT_EQ (lines[4], "");
}

// Named for the ThreadSanitizer pass, which runs the Concurrency* tests.
class ConcurrencyNativeLog : public UserFiles
{
};

TEST_F (ConcurrencyNativeLog, LoggersWriteWholeLinesInTheirOwnOrder)
{
    constexpr int perThread = 300;
    const auto message = [] (char who, int i) { return std::string (200, who) + " " + std::to_string (i); };
    const auto logMany = [&] (char who)
    {
        for (int i = 0; i < perThread; ++i)
            appendNativeLog (message (who, i));
    };
    std::thread a (logMany, 'a'), b (logMany, 'b');
    a.join();
    b.join();

    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 2 * perThread);
    int next[2] = { 0, 0 };
    for (const auto& line : lines)
    {
        const char who = line.fromFirstOccurrenceOf ("  ", false, false)[0] == 'a' ? 'a' : 'b';
        auto& expected = next[who - 'a'];
        ASSERT_TRUE (isStamped (line, message (who, expected))) << line;
        ++expected;
    }
}
} // namespace
