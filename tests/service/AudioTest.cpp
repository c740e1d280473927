// The audio the plug-in downloads: original bytes from track-raw, a decodable
// MP3 of the right length from track-file, one shared encode under
// concurrency, and byte ranges for previews.
#include "ServiceProcess.h"

#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <gtest/gtest.h>

#include <thread>

using namespace calyra::service::test;
namespace fs = std::filesystem;

namespace {

struct Decoded {
  bool ok = false;
  double seconds = 0;
  int rate = 0, channels = 0;
};

Decoded decode(const fs::path& file) {
  Decoded d;
  SF_INFO info{};
  SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
  if (!in)
    return d;
  std::vector<float> block(4096 * static_cast<size_t>(info.channels));
  sf_count_t frames = 0;
  for (sf_count_t n; (n = sf_readf_float(in, block.data(), 4096)) > 0;)
    frames += n;
  sf_close(in);
  d.ok = frames > 0;
  d.seconds = static_cast<double>(frames) / info.samplerate;
  d.rate = info.samplerate;
  d.channels = info.channels;
  return d;
}

std::string pathOfTitle(const std::string& title) {
  return "?title=" + urlEncode(title);
}

} // namespace

TEST(Audio, TrackRawIsTheOriginalFileWithItsContentType) {
  ServiceWithLibrary s;
  const struct {
    const char* title;
    const char* file;
    const char* type;
  } cases[] = {
      {"Plain Song", "Plain Artist - Plain Song.wav", "audio/wav"},
      {"Été à Paris", "Night/night.flac", "audio/flac"},
      {"Mp3 Original", "tone.mp3", "audio/mpeg"},
      {"Vorbis Track", "vorbis.ogg", "audio/ogg"},
      {"Aiff Track", "aiff.aiff", "audio/aiff"},
  };
  auto client = s.service.client();
  for (const auto& c : cases) {
    auto res = client.Get(s.service.signedIn("/api/track-raw" + pathOfTitle(c.title)));
    ASSERT_EQ(res->status, 200) << c.title;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
    EXPECT_EQ(res->body, readFile(s.fixtures.dir / c.file)) << c.title;
    EXPECT_GT(res->body.size(), 1024u);
  }
}

TEST(Audio, TrackFileIsADecodableMp3OfTheSameLength) {
  ServiceWithLibrary s;
  auto client = s.service.client();
  // An MP3 original is passed through untouched.
  auto original = client.Get(s.service.signedIn("/api/track-file" + pathOfTitle("Mp3 Original")));
  ASSERT_EQ(original->status, 200);
  EXPECT_EQ(original->body, readFile(s.fixtures.dir / "tone.mp3"));

  const struct {
    const char* title;
    const char* source;
    int mp3Rate, channels;
  } cases[] = {
      {"Plain Song", "Plain Artist - Plain Song.wav", 44100, 2},
      {"Été à Paris", "Night/night.flac", 44100, 2},
      {"Vorbis Track", "vorbis.ogg", 44100, 2},
      {"Aiff Track", "aiff.aiff", 48000, 2},
      {"Hi Res", "hires.wav", 48000, 1},
  };
  for (const auto& c : cases) {
    auto res = client.Get(s.service.signedIn("/api/track-file" + pathOfTitle(c.title)));
    ASSERT_EQ(res->status, 200) << c.title;
    EXPECT_EQ(res->get_header_value("Content-Type"), "audio/mpeg");
    const fs::path mp3 = s.scratch.path / "download.mp3";
    writeFile(mp3, res->body);
    const Decoded got = decode(mp3), want = decode(s.fixtures.dir / c.source);
    ASSERT_TRUE(got.ok) << c.title;
    EXPECT_NEAR(got.seconds, want.seconds, 0.050) << c.title;
    EXPECT_EQ(got.rate, c.mp3Rate) << c.title;
    EXPECT_EQ(got.channels, c.channels) << c.title;
    TagLib::FileRef tags(mp3.c_str());
    ASSERT_FALSE(tags.isNull());
    EXPECT_EQ(tags.tag()->title().to8Bit(true), c.title);
  }
}

TEST(Audio, ConcurrentRequestsShareOneEncodeAndNeverSeeAPartialFile) {
  ServiceWithLibrary s;
  const std::string path =
      s.service.signedIn("/api/track-file?title=Aiff%20Track&artist=Aiff%20Artist");
  constexpr int clients = 6;
  std::vector<std::string> bodies(clients);
  std::vector<int> statuses(clients);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      auto res = s.service.client().Get(path);
      statuses[i] = res ? res->status : -1;
      bodies[i] = res ? res->body : "";
    });
  for (auto& t : threads)
    t.join();
  for (int i = 0; i < clients; ++i) {
    EXPECT_EQ(statuses[i], 200);
    EXPECT_EQ(bodies[i], bodies[0]);
  }
  int mp3s = 0, others = 0;
  for (const auto& e : fs::directory_iterator(s.service.stateDir() / "mp3-cache"))
    (e.path().extension() == ".mp3" ? mp3s : others)++;
  EXPECT_EQ(mp3s, 1);
  EXPECT_EQ(others, 0) << "temporary files left behind";
  // The page's own URL form gives the same MP3.
  const std::string id = idOfTitle(fetchIndex(s.service), "Aiff Track");
  EXPECT_EQ(s.service.client().Get(s.service.signedIn("/api/track?id=" + id))->body, bodies[0]);
}

TEST(Audio, RangeRequestsServeTheAskedBytes) {
  ServiceWithLibrary s;
  const std::string file = readFile(s.fixtures.dir / "Plain Artist - Plain Song.wav");
  const size_t size = file.size();
  const std::string id = idOfTitle(fetchIndex(s.service), "Plain Song");
  const struct {
    std::string range;
    int status;
    size_t first, length;
  } cases[] = {
      {"bytes=0-9", 206, 0, 10},
      {"bytes=100-", 206, 100, size - 100},
      {"bytes=-50", 206, size - 50, 50},
      {"bytes=1000-999999999", 206, 1000, size - 1000},
      {"bytes=" + std::to_string(size) + "-", 416, 0, 0},
      {"bytes=0-1,4-5", 200, 0, size},
  };
  auto client = s.service.client();
  for (const char* endpoint : {"/api/track-raw?id=", "/api/track?form=raw&id="}) {
    for (const auto& c : cases) {
      auto res = client.Get(s.service.signedIn(endpoint + id), {{"Range", c.range}});
      ASSERT_TRUE(res) << c.range;
      EXPECT_EQ(res->status, c.status) << c.range;
      if (c.status == 416) {
        EXPECT_EQ(res->get_header_value("Content-Range"), "bytes */" + std::to_string(size));
        continue;
      }
      EXPECT_EQ(res->body, file.substr(c.first, c.length)) << c.range;
      EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes");
      if (c.status == 206) {
        EXPECT_EQ(res->get_header_value("Content-Range"),
                  "bytes " + std::to_string(c.first) + "-" +
                      std::to_string(c.first + c.length - 1) + "/" + std::to_string(size));
      }
    }
  }
}

TEST(Audio, AFullDiskWhileCachingAnswersAnErrorAndKeepsNoPartOfTheFile) {
  ScratchDir scratch;
  ServiceProcess service(scratch.path);
  const fs::path lib = service.library();
  writeTone(lib / "Full - Disk.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0, 44100, 2, 440);
  // A cover much larger than the ~80 KB of audio, so the disk can fill in
  // either part of the MP3.
  std::string cover = "\xFF\xD8\xFF\xE0";
  for (size_t i = 0; cover.size() < (300u << 10); ++i)
    cover += static_cast<char>((i * 7919) >> 3);
  writeFile(lib / "cover.jpg", cover);
  const std::string path = "/api/track-file?title=Disk&artist=Full";
  const auto cacheFiles = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(service.stateDir() / "mp3-cache", ec), end; !ec && it != end;
         it.increment(ec))
      names.push_back(it->path().filename().string());
    return names;
  };

  for (const unsigned long limit : {100ul << 10, 360ul << 10}) {
    service.limitFileSize(limit);
    service.start();
    for (int attempt = 0; attempt < 2; ++attempt) { // nothing cut short is kept for the next one
      auto res = service.client().Get(service.signedIn(path));
      ASSERT_TRUE(res) << limit;
      EXPECT_GE(res->status, 500) << "with files limited to " << limit << " bytes, "
                                  << res->body.size() << " bytes were served";
      EXPECT_LT(res->status, 600);
      EXPECT_EQ(cacheFiles(), std::vector<std::string>()) << limit;
    }
    service.stop();
  }

  service.limitFileSize(0);
  service.start();
  auto res = service.client().Get(service.signedIn(path));
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(cacheFiles().size(), 1u);
  const fs::path mp3 = scratch.path / "whole.mp3";
  writeFile(mp3, res->body);
  EXPECT_NEAR(decode(mp3).seconds, 2.0, 0.05);
  TagLib::FileRef tags(mp3.c_str());
  ASSERT_FALSE(tags.isNull());
  EXPECT_EQ(tags.tag()->title().to8Bit(true), "Disk");
}
