// The index follows the folder: on POST /api/rescan, and on its own when the
// folder watcher sees files arrive or leave.
#include "ServiceProcess.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace calyra::service::test;
namespace fs = std::filesystem;

namespace {

bool hasTitle(const nlohmann::json& index, const std::string& title) {
  for (const auto& t : index["tracks"])
    if (t["title"] == title)
      return true;
  return false;
}

// Polls the index until the title's presence matches, for at most ten seconds.
bool eventually(const ServiceProcess& service, const std::string& title, bool present) {
  for (int i = 0; i < 100; ++i) {
    if (hasTitle(fetchIndex(service), title) == present)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

} // namespace

TEST(LibraryChange, RescanPicksUpNewAndRemovedFiles) {
  ServiceWithLibrary s({"--no-watch"});
  const fs::path added = s.fixtures.dir / "New Artist - New Song.wav";
  writeTone(added, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 44100, 2, 300);
  EXPECT_FALSE(hasTitle(fetchIndex(s.service), "New Song"));

  auto client = s.service.client();
  auto rescan = client.Post(s.service.signedIn("/api/rescan"));
  ASSERT_EQ(rescan->status, 200);
  EXPECT_EQ(nlohmann::json::parse(rescan->body)["count"], FixtureLibrary::trackCount + 1);
  const auto index = fetchIndex(s.service);
  ASSERT_TRUE(hasTitle(index, "New Song"));
  auto raw = client.Get(s.service.signedIn("/api/track-raw?title=New%20Song&artist=New%20Artist"));
  EXPECT_EQ(raw->body, readFile(added));

  fs::remove(added);
  client.Post(s.service.signedIn("/api/rescan"));
  EXPECT_FALSE(hasTitle(fetchIndex(s.service), "New Song"));
  EXPECT_EQ(client.Get(s.service.signedIn("/api/track-raw?title=New%20Song"))->status, 404);
}

TEST(LibraryChange, WatcherFollowsTheFolderWithoutARescan) {
  ServiceWithLibrary s;
  // Written beside the library and moved in, as a copy from a file manager ends.
  const fs::path outside = s.scratch.path / "Watched - Arrival.flac";
  writeTone(outside, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5, 44100, 2, 300);
  fs::create_directories(s.fixtures.dir / "new folder");
  fs::rename(outside, s.fixtures.dir / "new folder" / "Watched - Arrival.flac");
  EXPECT_TRUE(eventually(s.service, "Arrival", true));

  fs::remove(s.fixtures.dir / "new folder" / "Watched - Arrival.flac");
  EXPECT_TRUE(eventually(s.service, "Arrival", false));
}

TEST(LibraryChange, ALibraryFolderMadeAfterTheStartIsIndexed) {
  ScratchDir scratch;
  ServiceProcess service(scratch.path);
  service.start();
  EXPECT_EQ(fetchIndex(service)["count"], 0);
  makeFixtureLibrary(service.library());
  EXPECT_TRUE(eventually(service, "Plain Song", true));
}

TEST(LibraryChange, ServingTracksAndCoversIsNoChangeToTheFolder) {
  ServiceWithLibrary s;
  const auto index = fetchIndex(s.service);
  auto client = s.service.client();
  for (const auto& t : index["tracks"]) {
    const std::string id = t["id"];
    client.Get(s.service.signedIn("/api/cover?id=" + id));
    client.Get(s.service.signedIn("/api/track-raw?id=" + id));
  }
  client.Get(s.service.signedIn("/api/track-file?title=Embedded%20Cover"));
  // Longer than the watcher's quiet period: a rescan it started would be logged.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string log = s.service.log();
  size_t scans = 0;
  for (size_t at = log.find("library: "); at != std::string::npos; at = log.find("library: ", at + 1))
    ++scans;
  EXPECT_EQ(scans, 1u) << log;
}
