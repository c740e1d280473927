// The index and the lookups the plug-in depends on: title and artist from
// tags or file names, exact then loose matching, the best file of duplicates,
// search, stable ids and covers.
#include "ServiceProcess.h"

#include <gtest/gtest.h>

using namespace calyra::service::test;

TEST(Tracks, IndexDescribesEveryFileFromItsTagsOrName) {
  ServiceWithLibrary s;
  const auto index = fetchIndex(s.service);
  ASSERT_EQ(index["count"], FixtureLibrary::trackCount);
  ASSERT_EQ(index["tracks"].size(), static_cast<size_t>(FixtureLibrary::trackCount));

  const struct {
    const char* title;
    const char* artist;
    const char* album;
    const char* format;
    int rate, channels;
    double duration;
    bool art;
  } expected[] = {
      {"Plain Song", "Plain Artist", "", "wav", 44100, 2, 1.0, false},
      {"Été à Paris", "Zoë Ünïcode", "Night", "flac", 44100, 2, 1.2, true},
      {"Embedded Cover", "Pic Artist", "Pictures", "flac", 44100, 2, 1.0, true},
      {"Mp3 Original", "Lame Artist", "Lossy", "mp3", 44100, 2, 1.0, true},
      {"Vorbis Track", "Ogg Artist", "", "ogg", 44100, 2, 1.0, false},
      {"Aiff Track", "Aiff Artist", "", "aiff", 48000, 2, 2.5, false},
      {"Hi Res", "Studio", "", "wav", 96000, 1, 1.5, false},
  };
  for (const auto& e : expected) {
    const auto t = std::find_if(index["tracks"].begin(), index["tracks"].end(),
                                [&](const auto& j) { return j["title"] == e.title; });
    ASSERT_NE(t, index["tracks"].end()) << e.title;
    EXPECT_EQ((*t)["artist"], e.artist) << e.title;
    EXPECT_EQ((*t)["album"], e.album) << e.title;
    EXPECT_EQ((*t)["format"], e.format) << e.title;
    EXPECT_EQ((*t)["sampleRate"], e.rate) << e.title;
    EXPECT_EQ((*t)["channels"], e.channels) << e.title;
    EXPECT_NEAR((*t)["duration"].get<double>(), e.duration, 0.06) << e.title;
    const std::string id = (*t)["id"];
    EXPECT_EQ((*t)["url"], "/api/track?id=" + id);
    EXPECT_EQ((*t)["art"], e.art ? "/api/cover?id=" + id : "") << e.title;
  }
}

TEST(Tracks, LookupByTitleAndArtistExactThenLoose) {
  ServiceWithLibrary s;
  const auto& dir = s.fixtures.dir;
  const struct {
    std::string title, artist;
    int status;
    std::string file; // expected body, relative to the library
  } cases[] = {
      {"Plain Song", "Plain Artist", 200, "Plain Artist - Plain Song.wav"},
      {"Été à Paris", "Zoë Ünïcode", 200, "Night/night.flac"},
      {"été à paris", "ZOË ÜNÏCODE", 200, "Night/night.flac"},
      {"  Été   à\tParis ", "zoë  ünïcode", 200, "Night/night.flac"},
      {"Plain Song", "", 200, "Plain Artist - Plain Song.wav"},
      {"Dup Song", "Dup Artist", 200, "dup/Dup Artist - Dup Song.flac"},
      {"Plain Song", "Somebody Else", 404, ""},
      {"No Such Song", "Plain Artist", 404, ""},
      {"Été à Pari", "Zoë Ünïcode", 404, ""},
  };
  auto client = s.service.client();
  for (const auto& c : cases) {
    const std::string path = "/api/track-raw?title=" + urlEncode(c.title) +
                             "&artist=" + urlEncode(c.artist);
    auto res = client.Get(s.service.signedIn(path));
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, c.status) << c.title << " / " << c.artist;
    if (c.status == 200)
      EXPECT_EQ(res->body, readFile(dir / c.file)) << c.title;
    else
      EXPECT_LE(res->body.size(), 1024u) << "the plug-in must see a failed fetch";
  }
  // Without a title there is nothing to look up.
  EXPECT_EQ(client.Get(s.service.signedIn("/api/track-raw?artist=Plain%20Artist"))->status, 400);
  EXPECT_EQ(client.Get(s.service.signedIn("/api/track-file"))->status, 400);
}

TEST(Tracks, SearchMatchesWordsInTitleArtistAndAlbum) {
  ServiceWithLibrary s;
  const struct {
    const char* q;
    size_t hits;
  } cases[] = {{"paris", 1}, {"ÉTÉ", 1}, {"night", 1}, {"artist", 7},
               {"dup song", 2}, {"plain nothing", 0}, {"   ", 9}};
  for (const auto& c : cases)
    EXPECT_EQ(fetchIndex(s.service, c.q)["tracks"].size(), c.hits) << c.q;
}

TEST(Tracks, IdsSurviveRescansAndRestartsAndAreNotPaths) {
  ServiceWithLibrary s;
  const auto before = fetchIndex(s.service);
  ASSERT_EQ(s.service.client().Post(s.service.signedIn("/api/rescan"))->status, 200);
  EXPECT_EQ(fetchIndex(s.service), before);
  s.service.stop();
  s.service.start();
  EXPECT_EQ(fetchIndex(s.service)["tracks"], before["tracks"]);
  for (const auto& t : before["tracks"]) {
    const std::string id = t["id"];
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
}

TEST(Tracks, CoversComeFromEmbeddedPicturesOrTheFolder) {
  ServiceWithLibrary s;
  const auto index = fetchIndex(s.service);
  const struct {
    const char* title;
    const std::string* jpeg;
  } cases[] = {{"Embedded Cover", &s.fixtures.embeddedJpeg},
               {"Été à Paris", &s.fixtures.nightCoverJpeg},
               {"Mp3 Original", &s.fixtures.mp3CoverJpeg}};
  auto client = s.service.client();
  for (const auto& c : cases) {
    auto res = client.Get(s.service.signedIn("/api/cover?id=" + idOfTitle(index, c.title)));
    ASSERT_EQ(res->status, 200) << c.title;
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(res->body, *c.jpeg) << c.title;
  }
  auto none = client.Get(s.service.signedIn("/api/cover?id=" + idOfTitle(index, "Plain Song")));
  EXPECT_EQ(none->status, 404);
}
