#include "plugin/BrevantProcessor.h"
#include "plugin/SafeUtf8.h"

#include <gtest/gtest.h>

namespace
{
const std::string replacement ("\xef\xbf\xbd");

std::string bytesOf (const juce::String& text)
{
    return std::string (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

TEST (SafeUtf8, WellFormedTextPassesAndEverythingElseIsReplaced)
{
    const struct
    {
        const char* name;
        std::string in, out;
    } cases[] = {
        { "ascii", "{\"a\":1}", "{\"a\":1}" },
        { "two to four bytes", "\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\xb5", "\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x8e\xb5" },
        { "truncated at the end", "ab\xc3", "ab" + replacement },
        { "truncated four-byte", "\xf0\x9f\x8e", replacement + replacement + replacement },
        { "stray continuation", "\x80x", replacement + "x" },
        { "overlong", "\xc0\xaf", replacement + replacement },
        { "overlong three-byte", "\xe0\x80\xaf", replacement + replacement + replacement },
        { "surrogate", "\xed\xa0\x80", replacement + replacement + replacement },
        { "above U+10FFFF", "\xf4\x90\x80\x80", replacement + replacement + replacement + replacement },
        { "invalid lead", "\xff\xfe", replacement + replacement },
        { "lead then ascii", "\xe2" "ab", replacement + "ab" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bytesOf (stringFromUntrustedUtf8 (c.in.data(), c.in.size())), c.out) << c.name;

    EXPECT_TRUE (stringFromUntrustedUtf8 (nullptr, 4).isEmpty());
}

TEST (SafeUtf8, ADamagedProjectStateIsRepairedNotTrusted)
{
    BrevantProcessor processor;
    const std::string damaged ("{\"t\":\"caf\xc3\xa9\"} \xe2\x80");
    processor.setStateInformation (damaged.data(), (int) damaged.size());
    EXPECT_EQ (bytesOf (processor.getDawState()), "{\"t\":\"caf\xc3\xa9\"} " + replacement + replacement);
}
} // namespace
