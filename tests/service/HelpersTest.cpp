// The pure pieces under the endpoints: loose title matching, UTF-8 checks,
// byte ranges, log redaction and the token comparison.
#include "AccessLog.h"
#include "AccessToken.h"
#include "FileResponse.h"
#include "TextKey.h"

#include <gtest/gtest.h>

using namespace calyra::service;

TEST(LooseKey, FoldsCaseAndWhiteSpaceAcrossScripts) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Hello World", "hello world"},
      {"  Hello \t\n World  ", "hello world"},
      {"ÉTÉ À PARIS", "été à paris"},
      {"ZOË ÜNÏCODE", "zoë ünïcode"},
      {"ΑΘΗΝΑ", "αθηνα"},
      {"Ж\u00A0Ж", "ж ж"}, // no-break space counts as space
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(looseKey(c.in), c.out) << c.in;
}

TEST(Utf8, RejectsMalformedSequencesAndRepairsThem) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"été ✓ 𝄞", true},
      {"\xFF", false},
      {"\xC0\xAF", false},         // overlong "/"
      {"\xED\xA0\x80", false},     // UTF-16 surrogate
      {"\xE2\x82", false},         // cut short
      {"\xF4\x90\x80\x80", false}, // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
    EXPECT_TRUE(isValidUtf8(repairUtf8(c.text)));
  }
  EXPECT_EQ(repairUtf8("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(ByteRange, ClampsToTheFileAndRefusesWhatItCannotServe) {
  const struct {
    const char* header;
    RangeAnswer answer;
    std::uint64_t first, last;
  } cases[] = {
      {"", RangeAnswer::Whole, 0, 0},
      {"bytes=0-9", RangeAnswer::Partial, 0, 9},
      {"bytes=990-", RangeAnswer::Partial, 990, 999},
      {"bytes=-10", RangeAnswer::Partial, 990, 999},
      {"bytes=-5000", RangeAnswer::Partial, 0, 999},
      {"bytes=995-5000", RangeAnswer::Partial, 995, 999},
      {"bytes=1000-", RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=-0", RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=0-1,5-6", RangeAnswer::Whole, 0, 0},
      {"bytes=9-3", RangeAnswer::Whole, 0, 0},
      {"bytes=99999999999999999999-", RangeAnswer::Whole, 0, 0},
      {"items=0-9", RangeAnswer::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    ByteRange r;
    EXPECT_EQ(parseByteRange(c.header, 1000, r), c.answer) << c.header;
    if (c.answer == RangeAnswer::Partial) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
}

TEST(RedactedTarget, HidesEveryTokenSpelling) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/api/tracks?token=abc", "/api/tracks?token=REDACTED"},
      {"/api/track-raw?title=A&token=abc&artist=B", "/api/track-raw?title=A&token=REDACTED&artist=B"},
      {"/x?%74oken=abc", "/x?%74oken=REDACTED"},
      {"/x?token=abc&token=def", "/x?token=REDACTED&token=REDACTED"},
      {"/x?tokens=keep", "/x?tokens=keep"},
      {"/x?a=%0d%0a\r\n", "/x?a=%0d%0a\\x0d\\x0a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(redactedTarget(c.in), c.out) << c.in;
  EXPECT_LE(redactedTarget("/x?q=" + std::string(100000, 'a')).size(), 310u);
}

TEST(TokensEqual, MatchesOnlyTheWholeToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(tokensEqual(token, token));
  EXPECT_FALSE(tokensEqual(token, ""));
  EXPECT_FALSE(tokensEqual(token, token.substr(0, 31)));
  EXPECT_FALSE(tokensEqual(token, token + "0"));
  EXPECT_FALSE(tokensEqual(token, "1" + token.substr(1)));
  EXPECT_FALSE(tokensEqual("", ""));
}
