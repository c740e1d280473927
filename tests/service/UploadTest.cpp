// Files added from the page: POST /api/library/upload streams the body into
// the library folder. A whole audio file is listed at once, under a clean
// name that replaces nothing; anything less (no token, too large, cut short,
// stalled, not audio, a full disk) is answered and leaves nothing behind, in
// the folder or in the index.
#include "RawConnection.h"
#include "ServiceProcess.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

using namespace calyra::service::test;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

struct Reply {
  int status = 0;
  nlohmann::json body;
};

// Every name in the folder, hidden ones included.
std::set<std::string> entriesOf(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

Reply parseReply(const std::string& raw) {
  Reply reply;
  if (raw.rfind("HTTP/1.1 ", 0) == 0)
    reply.status = std::stoi(raw.substr(9, 3));
  if (const auto body = raw.find("\r\n\r\n"); body != std::string::npos)
    reply.body = nlohmann::json::parse(raw.substr(body + 4), nullptr, false);
  return reply;
}

std::string uploadHead(const std::string& name, const std::string& framing,
                       const std::string& token) {
  return "POST /api/library/upload?name=" + urlEncode(name) + " HTTP/1.1\r\nHost: x\r\n" +
         (token.empty() ? "" : "Authorization: Bearer " + token + "\r\n") + framing + "\r\n";
}

std::string lengthOf(size_t bytes) { return "Content-Length: " + std::to_string(bytes) + "\r\n"; }

std::string inChunks(const std::string& body, size_t chunkBytes) {
  std::string out;
  char size[32];
  for (size_t at = 0; at < body.size(); at += chunkBytes) {
    const std::string chunk = body.substr(at, chunkBytes);
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    out += size + chunk + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Sends the bytes on a connection of its own and reads the answer; with
// finish, the service then reads the end of the stream.
Reply rawUpload(const ServiceProcess& service, const std::string& bytes, bool finish = false) {
  RawConnection c(service.port());
  c.send(bytes); // may stop short when the service answers early
  if (finish)
    c.finishSending();
  return parseReply(c.read(seconds(15)));
}

std::string wavOf(const fs::path& scratch, double seconds) {
  const fs::path file = scratch / "fixture.wav";
  writeTone(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, seconds, 44100, 2, 440);
  std::string bytes = readFile(file);
  fs::remove(file);
  return bytes;
}

std::string titleIn(const Reply& reply) {
  if (!reply.body.is_object())
    return {};
  return reply.body.value("track", nlohmann::json::object()).value("title", "");
}

const nlohmann::json* listed(const nlohmann::json& index, const std::string& id) {
  for (const auto& t : index["tracks"])
    if (t["id"] == id)
      return &t;
  return nullptr;
}

} // namespace

TEST(Upload, AWholeAudioFileIsListedAtOnceAndAnythingLessLeavesNothing) {
  ServiceWithLibrary s({"--max-upload", "1"}); // 1 MiB, so going past it is cheap
  const ServiceProcess& service = s.service;
  const fs::path library = s.fixtures.dir;
  const std::string token = service.token();
  const std::string wav = wavOf(s.scratch.path, 1.25); // about 216 KiB
  const std::string half = wav.substr(0, wav.size() / 2);
  const std::string oneMiB(1 << 20, 'x');
  std::string wrong = token;
  wrong.back() = wrong.back() == '0' ? '1' : '0';

  const auto post = [&](const std::string& target, const std::string& body,
                        const httplib::Headers& headers) {
    auto res = service.client().Post(target.c_str(), headers, body, "application/octet-stream");
    Reply reply;
    if (res) {
      reply.status = res->status;
      reply.body = nlohmann::json::parse(res->body, nullptr, false);
    }
    return reply;
  };
  const httplib::Headers bearer = {{"Authorization", "Bearer " + token}};
  const auto target = [](const std::string& name) {
    return "/api/library/upload?name=" + urlEncode(name);
  };

  const struct {
    const char* what;
    std::function<Reply()> send;
    int status;
    std::string stored; // the file it leaves in the library folder, if any
  } cases[] = {
      {"a WAV", [&] { return post(target("Song.wav"), wav, bearer); }, 201, "Song.wav"},
      {"a WAV in chunks",
       [&] {
         return rawUpload(service, uploadHead("Chunked.wav", "Transfer-Encoding: chunked\r\n",
                                              token) + inChunks(wav, 7000));
       },
       201, "Chunked.wav"},
      {"a name with separators and control characters",
       [&] { return post(target("../..\\up/.Bad\x01Na\tme\x7F.wav"), wav, bearer); }, 201,
       "BadNa me.wav"},
      {"no token", [&] { return post(target("NoToken.wav"), wav, {}); }, 401, ""},
      {"a wrong token",
       [&] { return post(target("Wrong.wav") + "&token=" + wrong, wav, {}); }, 401, ""},
      {"no name", [&] { return post("/api/library/upload", wav, bearer); }, 400, ""},
      {"a name that is no audio file", [&] { return post(target("notes.txt"), wav, bearer); }, 415, ""},
      {"a declared size past the limit",
       [&] { return rawUpload(service, uploadHead("Big.wav", lengthOf(oneMiB.size() + 1), token)); },
       413, ""},
      {"an undeclared size past the limit",
       [&] {
         return rawUpload(service, uploadHead("Big.wav", "Transfer-Encoding: chunked\r\n",
                                              token) + inChunks(oneMiB + "x", 64 * 1024));
       },
       413, ""},
      {"a body cut short",
       [&] {
         return rawUpload(service, uploadHead("Short.wav", lengthOf(wav.size()), token) + half,
                          true);
       },
       400, ""},
      {"chunks cut short",
       [&] {
         const std::string chunks = inChunks(wav, 7000);
         return rawUpload(service, uploadHead("Short.wav", "Transfer-Encoding: chunked\r\n",
                                              token) + chunks.substr(0, chunks.size() - 5),
                          true);
       },
       400, ""},
      {"a body that stalls",
       [&] {
         return rawUpload(service, uploadHead("Stalled.wav", lengthOf(wav.size()), token) + half);
       },
       408, ""},
      {"noise with an audio name",
       [&] { return post(target("Noise.wav"), "RIFF" + std::string(64 * 1024, '\x5A'), bearer); }, 415,
       ""},
  };
  for (const auto& c : cases) {
    const auto before = entriesOf(library);
    const auto indexBefore = fetchIndex(service);
    const Reply reply = c.send();
    const auto after = entriesOf(library);
    const auto index = fetchIndex(service);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.dump();
    if (!reply.body.is_object()) {
      ADD_FAILURE() << c.what << ": no JSON answer";
      continue;
    }
    EXPECT_EQ(reply.body.value("ok", c.status != 201), c.status == 201) << c.what;
    if (c.stored.empty()) {
      EXPECT_EQ(after, before) << c.what;
      EXPECT_EQ(index, indexBefore) << c.what;
      EXPECT_FALSE(reply.body.value("error", "").empty()) << c.what;
      continue;
    }
    auto expected = before;
    expected.insert(c.stored);
    EXPECT_EQ(after, expected) << c.what;
    EXPECT_TRUE(readFile(library / c.stored) == wav) << c.what;
    // The answer's track is the index's own entry for it.
    const auto track = reply.body.value("track", nlohmann::json::object());
    const nlohmann::json* entry = listed(index, track.value("id", ""));
    if (!entry) {
      ADD_FAILURE() << c.what << ": not listed: " << reply.body.dump();
      continue;
    }
    EXPECT_EQ(track, *entry) << c.what;
    EXPECT_DOUBLE_EQ(track["duration"].get<double>(), 1.25) << c.what;
    EXPECT_EQ(track["title"], fs::path(c.stored).stem().string()) << c.what;
  }

  // The same name twice at once: the one that ends first takes the name, the
  // other the next free one; both are kept whole and listed once.
  writeFile(library / "Same.wav", "taken before");
  const std::string sameHead = uploadHead("Same.wav", lengthOf(wav.size()), token);
  RawConnection first(service.port());
  first.send(sameHead + half);
  // Under way: its bytes sit in a hidden file the index leaves alone.
  std::set<std::string> partial;
  for (int i = 0; i < 100 && partial.empty(); ++i) {
    for (const auto& name : entriesOf(library))
      if (name.rfind(".upload-", 0) == 0)
        partial.insert(name);
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(partial.size(), 1u);
  const Reply second = rawUpload(service, sameHead + wav);
  first.send(wav.substr(half.size()));
  const Reply firstReply = parseReply(first.read(seconds(15)));
  EXPECT_EQ(second.status, 201) << second.body.dump();
  EXPECT_EQ(firstReply.status, 201) << firstReply.body.dump();
  EXPECT_TRUE(readFile(library / "Same.wav") == "taken before");
  EXPECT_TRUE(readFile(library / "Same (2).wav") == wav);
  EXPECT_TRUE(readFile(library / "Same (3).wav") == wav);
  EXPECT_EQ(titleIn(second), "Same (2)");
  EXPECT_EQ(titleIn(firstReply), "Same (3)");
  for (const auto& name : entriesOf(library))
    EXPECT_EQ(name.rfind(".upload-", 0), std::string::npos) << name;
  std::multiset<std::string> titles;
  const auto index = fetchIndex(service);
  for (const auto& t : index["tracks"])
    titles.insert(t["title"].get<std::string>());
  EXPECT_EQ(titles.count("Same (2)"), 1u);
  EXPECT_EQ(titles.count("Same (3)"), 1u);
}

TEST(Upload, TheLimitIs500MiBAsThePluginsFilePickerTakes) {
  ServiceWithLibrary s;
  const auto before = entriesOf(s.fixtures.dir);
  const std::string token = s.service.token();
  // Past it: refused from the head alone, no byte of the body read.
  const Reply over = rawUpload(s.service, uploadHead("Big.wav", lengthOf(524288001), token));
  EXPECT_EQ(over.status, 413) << over.body.dump();
  // At it: taken on, and then cut short here.
  const Reply at =
      rawUpload(s.service, uploadHead("Big.wav", lengthOf(524288000), token) + "RIFF", true);
  EXPECT_EQ(at.status, 400) << at.body.dump();
  EXPECT_EQ(entriesOf(s.fixtures.dir), before);
}

TEST(Upload, AFullDiskAnswers500AndLeavesNothing) {
  ScratchDir scratch;
  makeFixtureLibrary(scratch.path / "library");
  ServiceProcess service(scratch.path);
  service.limitFileSize(100 * 1024);
  service.start();
  const auto before = entriesOf(service.library());
  const std::string wav = wavOf(scratch.path, 1.25);
  auto res = service.client().Post(service.signedIn("/api/library/upload?name=Full.wav"), wav,
                                   "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  const auto body = nlohmann::json::parse(res->body, nullptr, false);
  EXPECT_EQ(body.value("ok", true), false) << res->body;
  EXPECT_NE(body.value("error", "").find("nothing was saved"), std::string::npos) << res->body;
  EXPECT_EQ(entriesOf(service.library()), before);
  EXPECT_EQ(fetchIndex(service)["count"], FixtureLibrary::trackCount);
}

TEST(Upload, WhatAnEarlierRunLeftUnderWayIsRemovedAtTheStart) {
  ScratchDir scratch;
  makeFixtureLibrary(scratch.path / "library");
  const fs::path library = scratch.path / "library";
  const auto before = entriesOf(library);
  for (const char* name : {".upload-old.part.wav", ".upload-new.part.wav", ".upload-notes.txt"})
    writeFile(library / name, "RIFF");
  for (const char* name : {".upload-old.part.wav", ".upload-notes.txt"})
    fs::last_write_time(library / name, fs::file_time_type::clock::now() - hours(2));
  ServiceProcess service(scratch.path);
  service.start();
  auto expected = before;
  expected.insert({".upload-new.part.wav", ".upload-notes.txt"}); // under way, or not ours
  EXPECT_EQ(entriesOf(library), expected);
}
