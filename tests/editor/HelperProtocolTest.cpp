#include "editor/HelperProtocol.h"

#include <gtest/gtest.h>

using HelperProtocol::Reply;

TEST (HelperProtocol, ScriptsTravelAsOneLineOfBase64)
{
    const juce::String script (juce::CharPointer_UTF8 ("window.BV_x = \"caf\xc3\xa9 \xe2\x99\xaa\";\nreturn 1;\r\n"));
    const auto line = HelperProtocol::evalLine (42, script);

    ASSERT_EQ (line.rfind ("eval 42 ", 0), 0u) << line;
    ASSERT_EQ (line.back(), '\n');
    EXPECT_EQ (line.find ('\n'), line.size() - 1);

    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, line.substr (8, line.size() - 9)));
    EXPECT_EQ (decoded.toUTF8(), script);

    EXPECT_EQ (HelperProtocol::evalLine (7, {}), "eval 7 \n");
    EXPECT_EQ (HelperProtocol::loadLine ("http://127.0.0.1:1/?plugin=1\nload file:///etc/passwd"),
               "load http://127.0.0.1:1/?plugin=1load file:///etc/passwd\n");
}

TEST (HelperProtocol, RepliesAreParsed)
{
    const struct
    {
        const char* line;
        Reply::Kind kind;
        juce::int64 id;
        const char* text;
    } cases[] = {
        { "R 3 {\"a\":[1,2]}", Reply::Kind::result, 3, "{\"a\":[1,2]}" },
        { "R 12 \"two words\"", Reply::Kind::result, 12, "\"two words\"" },
        { "R 5 null", Reply::Kind::result, 5, "null" },
        { "E 4 ReferenceError: Can't find variable: nope", Reply::Kind::error, 4, "ReferenceError: Can't find variable: nope" },
        { "E 4", Reply::Kind::error, 4, "" },
        { "window 81788931", Reply::Kind::window, 81788931, "" },
        { "loaded http://127.0.0.1:47465/?plugin=1", Reply::Kind::loaded, 0, "http://127.0.0.1:47465/?plugin=1" },
        { "failed http://x/ Could not connect", Reply::Kind::failed, 0, "http://x/ Could not connect" },
        { "R x 1", Reply::Kind::unknown, 0, "" },
        { "R -1 1", Reply::Kind::unknown, 0, "" },
        { "R", Reply::Kind::unknown, 0, "" },
        { "", Reply::Kind::unknown, 0, "" },
        { "hello there", Reply::Kind::unknown, 0, "" },
    };
    for (const auto& c : cases)
    {
        const auto reply = HelperProtocol::parseLine (c.line);
        EXPECT_EQ (reply.kind, c.kind) << c.line;
        EXPECT_EQ (reply.id, c.id) << c.line;
        EXPECT_EQ (reply.text, c.text) << c.line;
    }
}

TEST (HelperProtocol, LinesAreReassembledAcrossReads)
{
    const std::string stream = "R 1 1\nR 2 \"x\"\n\nwindow 9\nR 3 [1,";
    for (size_t chunk : { (size_t) 1, (size_t) 3, stream.size() })
    {
        HelperProtocol::LineReader reader;
        std::vector<std::string> lines;
        std::string line;
        for (size_t i = 0; i < stream.size(); i += chunk)
        {
            reader.append (stream.data() + i, std::min (chunk, stream.size() - i));
            while (reader.nextLine (line))
                lines.push_back (line);
        }
        EXPECT_EQ (lines, (std::vector<std::string> { "R 1 1", "R 2 \"x\"", "", "window 9" })) << "chunk " << chunk;
        EXPECT_EQ (reader.bufferedBytes(), 7u); // the unfinished "R 3 [1,"... waits for its line feed
    }
}
