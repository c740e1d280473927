// The pure pieces under the endpoints: loose title matching, UTF-8 checks,
// byte ranges, log redaction, the token comparison, where a request head
// ends, chunked bodies, cover types, the library's path rule and the names
// uploads are stored under.
#include "AccessLog.h"
#include "AccessToken.h"
#include "ChunkedDecoder.h"
#include "FileResponse.h"
#include "ImageType.h"
#include "LibraryPath.h"
#include "LibraryUpload.h"
#include "Options.h"
#include "RequestHead.h"
#include "TextKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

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

TEST(RedactedTarget, HidesEveryCredentialSpelling) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/api/tracks?token=abc", "/api/tracks?token=REDACTED"},
      {"/api/track-raw?title=A&token=abc&artist=B", "/api/track-raw?title=A&token=REDACTED&artist=B"},
      {"/x?%74oken=abc", "/x?%74oken=REDACTED"},
      {"/x?token=abc&token=def", "/x?token=REDACTED&token=REDACTED"},
      {"/x?Token=abc&TOKEN=def&%54oKeN=ghi", "/x?Token=REDACTED&TOKEN=REDACTED&%54oKeN=REDACTED"},
      {"/x?%2574oken=abc", "/x?%2574oken=REDACTED"}, // encoded twice
      {"/x?code=abc&Code=def&%63ode=ghi", "/x?code=REDACTED&Code=REDACTED&%63ode=REDACTED"},
      {"/x?access_token=abc&password=def", "/x?access_token=REDACTED&password=REDACTED"},
      {"/x?q=token&codec=flac&title=code", "/x?q=token&codec=flac&title=code"},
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

TEST(RequestHead, ReadsWhereARequestEndsAndRefusesWhatBreaksALimit) {
  using State = HeadCheck::State;
  const std::string big(6000, 'x');
  std::string manyLines;
  for (int i = 0; i < 100; ++i)
    manyLines += "X-" + std::to_string(i) + ": 1\r\n";
  const struct {
    const char* what;
    std::string bytes;
    State state;
    int status;            // Refused
    size_t head, body;     // Complete
  } cases[] = {
      {"a GET", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", State::Complete, 0, 27, 0},
      {"bare line ends", "GET / HTTP/1.1\nHost: x\n\n", State::Complete, 0, 24, 0},
      {"a POST and its length", "POST /l HTTP/1.1\r\ncontent-LENGTH:  5 \r\n\r\n", State::Complete, 0, 41, 5},
      {"a DELETE without a length", "DELETE /x HTTP/1.1\r\n\r\n", State::Complete, 0, 22, 0},
      {"100 header lines", "GET / HTTP/1.1\r\n" + manyLines + "\r\n", State::Complete, 0,
       18 + manyLines.size(), 0},
      {"a head not ended yet", "GET / HTTP/1.1\r\nHost: x\r\n", State::Incomplete, 0, 0, 0},
      {"a method still arriving", "GE", State::Incomplete, 0, 0, 0},
      {"101 header lines", "GET / HTTP/1.1\r\n" + manyLines + "X: 1\r\n\r\n", State::Refused, 431, 0, 0},
      {"a head over 16 KiB", "GET / HTTP/1.1\r\nA: " + big + "\r\nB: " + big + "\r\nC: " + big + "\r\n\r\n",
       State::Refused, 431, 0, 0},
      {"an unended head over 16 KiB", "GET / HTTP/1.1\r\nA: " + big + "\r\nB: " + big + "\r\nC: " + big,
       State::Refused, 431, 0, 0},
      {"a header line over 8 KiB", "GET / HTTP/1.1\r\nA: " + big + big, State::Refused, 431, 0, 0},
      {"a target over 8 KiB", "GET /" + big + big, State::Refused, 414, 0, 0},
      {"binary noise", std::string("\x16\x03\x01", 3), State::Refused, 400, 0, 0},
      {"a lower-case method", "get / HTTP/1.1\r\n\r\n", State::Refused, 400, 0, 0},
      {"a body over 64 KiB", "POST / HTTP/1.1\r\nContent-Length: 65537\r\n", State::Refused, 413, 0, 0},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", State::Refused, 400, 0, 0},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", State::Refused, 400, 0, 0},
      {"a POST without a length", "POST / HTTP/1.1\r\n\r\n", State::Refused, 411, 0, 0},
      {"a chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", State::Refused, 411, 0, 0},
      {"a GET with a body", "GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\n", State::Refused, 400, 0, 0},
  };
  for (const auto& c : cases) {
    // All at once, and a byte at a time: the verdict is the same.
    for (size_t step : {c.bytes.size(), size_t(1)}) {
      RequestHeadParser parser{RequestLimits{}};
      HeadCheck check;
      for (size_t end = step; check.state == State::Incomplete; end += step) {
        check = parser.update(std::string_view(c.bytes).substr(0, std::min(end, c.bytes.size())));
        if (end >= c.bytes.size())
          break;
      }
      EXPECT_EQ(check.state, c.state) << c.what << ", step " << step;
      if (c.state == State::Refused) {
        EXPECT_EQ(check.status, c.status) << c.what << ", step " << step;
      }
      if (c.state == State::Complete) {
        EXPECT_EQ(check.headBytes, c.head) << c.what;
        EXPECT_EQ(check.bodyBytes, c.body) << c.what;
      }
    }
  }
}

TEST(RequestHead, HandsOnAStreamedRequestWithItsHeadWhateverItsBody) {
  using State = HeadCheck::State;
  RequestLimits limits;
  limits.streamedPath = "/up";
  const struct {
    const char* what;
    std::string bytes;
    State state;
    int status;   // Refused
    bool chunked; // Complete
  } cases[] = {
      {"a length past the body limit",
       "POST /up?name=a.wav HTTP/1.1\r\nContent-Length: 524288001\r\n\r\nRIFF", State::Complete, 0, false},
      {"a chunked body", "POST /up HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n", State::Complete, 0, true},
      {"no length", "POST /up HTTP/1.1\r\n\r\n", State::Refused, 411, false},
      {"a length and chunks",
       "POST /up HTTP/1.1\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n", State::Refused, 400, false},
      {"another encoding", "POST /up HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", State::Refused, 400, false},
      {"chunks twice",
       "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", State::Refused, 400, false},
      {"another path that starts the same", "POST /upload HTTP/1.1\r\nContent-Length: 65537\r\n\r\n",
       State::Refused, 413, false},
      {"a GET of the path", "GET /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", State::Refused, 411, false},
  };
  for (const auto& c : cases) {
    RequestHeadParser parser(limits);
    const HeadCheck check = parser.update(c.bytes);
    EXPECT_EQ(check.state, c.state) << c.what;
    if (c.state == State::Refused) {
      EXPECT_EQ(check.status, c.status) << c.what;
    }
    if (c.state == State::Complete) {
      EXPECT_TRUE(check.streamed) << c.what;
      EXPECT_EQ(check.chunked, c.chunked) << c.what;
      EXPECT_EQ(check.headBytes, c.bytes.find("\r\n\r\n") + 4) << c.what;
      EXPECT_EQ(check.bodyBytes, 0u) << c.what;
    }
  }
}

TEST(ChunkedDecoder, DecodesWellFormedBodiesAndRefusesTheRest) {
  const std::string longLine(ChunkedDecoder::maxLineBytes + 1, '0');
  const struct {
    const char* what;
    std::string bytes;
    const char* body; // nullptr: malformed
    bool done;
  } cases[] = {
      {"two chunks", "4\r\nRIFF\r\nA\r\n0123456789\r\n0\r\n\r\n", "RIFF0123456789", true},
      {"extensions, trailers, bare line ends", "3;x=y\nabc\n0\r\nX-Sum: 1\r\n\r\n", "abc", true},
      {"what follows the end is left", "1\r\na\r\n0\r\n\r\nGET /", "a", true},
      {"a body still coming", "5\r\nab", "ab", false},
      {"no chunk end after the data", "2\r\nabXX\r\n0\r\n\r\n", nullptr, false},
      {"no size", "\r\nab\r\n", nullptr, false},
      {"a size that is no number", "-2\r\nab\r\n", nullptr, false},
      {"a size past 15 digits", "1000000000000000\r\n", nullptr, false},
      {"a size line without end", longLine, nullptr, false},
      {"endless trailers", "0\r\n" + std::string(ChunkedDecoder::maxTrailerBytes, 'x'), nullptr, false},
  };
  for (const auto& c : cases) {
    // All at once into room for everything, and a byte at a time into room
    // for three: the same body either way.
    for (const size_t step : {c.bytes.size(), size_t(1)}) {
      ChunkedDecoder decoder;
      std::string body;
      char out[3];
      for (size_t at = 0; at < c.bytes.size() && !decoder.done() && !decoder.malformed();) {
        const char* in = c.bytes.data() + at;
        const char* end = c.bytes.data() + std::min(c.bytes.size(), at + step);
        body.append(out, decoder.decode(in, end, out, sizeof out));
        at = static_cast<size_t>(in - c.bytes.data());
      }
      EXPECT_EQ(decoder.malformed(), c.body == nullptr) << c.what << ", step " << step;
      if (c.body) {
        EXPECT_EQ(body, c.body) << c.what << ", step " << step;
      }
      EXPECT_EQ(decoder.done(), c.done) << c.what << ", step " << step;
    }
  }
}

TEST(UploadFileName, KeepsTheLastComponentReadableAndTheExtensionAudio) {
  const std::string longStem(300, 'a');
  const std::string longAccented = std::string(199, 'a') + "\xC3\xA9" + "b"; // é across the cap
  const struct {
    std::string given;
    std::string stored; // empty: refused
  } cases[] = {
      {"Song.wav", "Song.wav"},
      {"Artist - Song.FLAC", "Artist - Song.FLAC"},
      {"Été à Paris.mp3", "Été à Paris.mp3"},
      {"../../etc/x.wav", "x.wav"},
      {"C:\\Users\\me\\My Song.aiff", "My Song.aiff"},
      {"a/b\\..\\.hidden.ogg", "hidden.ogg"},
      {"Bad\x01Na\tme\x7F.wav", "BadNa me.wav"},
      {"In\u202Evaw.exe.mp3", "Invaw.exe.mp3"},
      {"What? <Live>: \"Take|2*\".wav", "What_ _Live__ _Take_2__.wav"},
      {"  ...-Intro  .wav", "Intro.wav"},
      {"Trailing. . .wav", "Trailing.wav"},
      {".wav", "Upload.wav"},
      {"\x01\x02.flac", "Upload.flac"},
      {"dir/", ""},
      {"Song.wav.txt", ""},
      {"Song", ""},
      {"..", ""},
      {"", ""},
      {"cover.jpg", ""},
      {longStem + ".wav", std::string(maxUploadStemBytes, 'a') + ".wav"},
      {longAccented + ".wav", std::string(199, 'a') + ".wav"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(uploadFileName(c.given), c.stored) << c.given;
}

TEST(CoverImageType, ComesFromTheBytesAndOnlyForPicturesABrowserShowsInertly) {
  const struct {
    std::string bytes;
    const char* type;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0 jfif", "image/jpeg"},
      {"\x89PNG\r\n\x1A\n....", "image/png"},
      {"GIF87a....", "image/gif"},
      {"GIF89a....", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), ""},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><script/></svg>", ""},
      {"<?xml version=\"1.0\"?><svg/>", ""},
      {"<html><script>alert(1)</script>", ""},
      {"\xFF\xD8", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(coverImageType(c.bytes), c.type) << c.bytes;
}

TEST(ResolvedInside, FollowsLinksOnlyToWhatStaysInTheFolder) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "calyra-resolve-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(pattern.data()));
  const fs::path root = fs::canonical(pattern);
  fs::create_directories(root / "music" / "a");
  fs::create_directories(root / "music2");
  for (const char* f : {"music/a/x.wav", "music2/y.wav", "outside.wav"})
    std::ofstream(root / f) << "x";
  fs::create_symlink(root / "music/a/x.wav", root / "music/in.wav");
  fs::create_symlink("../outside.wav", root / "music/out.wav");
  fs::create_symlink(root / "music2/y.wav", root / "music/sibling.wav");
  fs::create_symlink(root / "music", root / "music/a/loop");
  const fs::path music = root / "music";
  const struct {
    fs::path file;
    fs::path expected;
  } cases[] = {
      {music / "a/x.wav", music / "a/x.wav"},
      {music / "in.wav", music / "a/x.wav"},
      {music / "a/loop/in.wav", music / "a/x.wav"},
      {music / "a/../a/x.wav", music / "a/x.wav"},
      {music / "out.wav", {}},
      {music / "sibling.wav", {}}, // "music2" is not inside "music"
      {music / "../outside.wav", {}},
      {music / "missing.wav", {}},
      {music, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolvedInside(music, c.file), c.expected) << c.file;
  fs::remove_all(root);
}

// The same names the plug-in reads (its UserFiles test holds the same table),
// so the service signs the plug-in in for the origin it listens on.
TEST(PluginTokenFile, OneFilePerOriginNamedAsThePluginNamesIt) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string xdg = savedXdg ? savedXdg : "";
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  const struct {
    const char* origin;
    const char* fileName;
  } cases[] = {
      {"http://127.0.0.1:47465", "auth.token"},
      {"http://127.0.0.1:47465/", "auth.token"},
      {"HTTP://127.0.0.1:47465", "auth.token"},
      {"http://127.0.0.1:47466", "auth-http-127.0.0.1-47466.token"},
      {"http://localhost:8080", "auth-http-localhost-8080.token"},
      {"https://Studio.example", "auth-https-studio.example.token"},
      {"http://[::1]:47465", "auth-http----1--47465.token"},
      {"http://a/../../x", "auth-http-a-..-..-x.token"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pluginTokenFileFor(c.origin), std::filesystem::path("/cfg/Calyra") / c.fileName) << c.origin;
  if (savedXdg)
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}
