// What the library holds and hands out: only playable audio is indexed, only
// files inside the library folder are indexed or served (links included), and
// covers leave the service only as pictures, typed by their bytes.
#include "ServiceProcess.h"

#include <sndfile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <gtest/gtest.h>

#include <random>

using namespace calyra::service::test;
namespace fs = std::filesystem;

namespace {

// An AIFF whose COMM chunk is patched: channels, or the 80-bit float rate.
void writeAiffWith(const fs::path& file, const std::string& rate80, int channels = 2) {
  writeTone(file, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0.5, 44100, 2, 440);
  std::string bytes = readFile(file);
  const auto comm = bytes.find("COMM");
  ASSERT_NE(comm, std::string::npos);
  bytes[comm + 8] = static_cast<char>(channels >> 8);
  bytes[comm + 9] = static_cast<char>(channels & 0xFF);
  if (!rate80.empty())
    bytes.replace(comm + 16, 10, rate80);
  writeFile(file, bytes);
}

std::string noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes)
    b = static_cast<char>(random());
  return bytes;
}

TagLib::ByteVector bytesOf(const std::string& s) {
  return TagLib::ByteVector(s.data(), static_cast<unsigned>(s.size()));
}

void addMp3Picture(const fs::path& file, const std::string& declaredType, const std::string& bytes,
                   TagLib::ID3v2::AttachedPictureFrame::Type type) {
  TagLib::MPEG::File f(file.c_str());
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  frame->setType(type);
  frame->setMimeType(declaredType);
  frame->setPicture(bytesOf(bytes));
  f.ID3v2Tag(true)->addFrame(frame);
  f.save();
}

bool indexed(const nlohmann::json& index, const std::string& title) {
  for (const auto& t : index["tracks"])
    if (t["title"] == title)
      return true;
  return false;
}

} // namespace

TEST(LibraryHygiene, OnlyPlayableAudioIsIndexed) {
  ServiceWithLibrary s({"--no-watch"});
  const fs::path lib = s.fixtures.dir / "bad";
  for (const char* ext : {"wav", "aiff", "flac", "ogg", "mp3"}) {
    writeFile(lib / (std::string("Empty - Empty ") + ext + "." + ext), "");
    writeFile(lib / (std::string("Noise - Noise ") + ext + "." + ext), noise(64 << 10, 7));
  }
  const std::string nan80("\x7F\xFF\xC0\x00\x00\x00\x00\x00\x00\x00", 10);
  const std::string negative80("\xC0\x0E\xAC\x44\x00\x00\x00\x00\x00\x00", 10); // -44100
  const std::string zero80(10, '\0');
  writeAiffWith(lib / "Aiff - Nan Rate.aiff", nan80);
  writeAiffWith(lib / "Aiff - Negative Rate.aiff", negative80);
  writeAiffWith(lib / "Aiff - Zero Rate.aiff", zero80);
  writeAiffWith(lib / "Aiff - No Channels.aiff", "", 0);
  writeAiffWith(lib / "Aiff - Fine.aiff", ""); // the patching itself spoils nothing

  ASSERT_EQ(s.service.client().Post(s.service.signedIn("/api/rescan"))->status, 200);
  const auto index = fetchIndex(s.service);
  EXPECT_EQ(index["count"], FixtureLibrary::trackCount + 1) << index.dump(1);
  EXPECT_TRUE(indexed(index, "Fine"));
  for (const auto& t : index["tracks"]) {
    EXPECT_GT(t["sampleRate"].get<int>(), 0) << t.dump();
    EXPECT_GT(t["channels"].get<int>(), 0) << t.dump();
    EXPECT_GT(t["duration"].get<double>(), 0) << t.dump();
  }
}

TEST(LibraryHygiene, LinksAreFollowedOnlyToFilesInsideTheLibrary) {
  ServiceWithLibrary s({"--no-watch"});
  const fs::path lib = s.fixtures.dir;
  const fs::path outside = s.scratch.path / "outside";
  writeTone(outside / "Out - Secret.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 44100, 2, 500);
  writeTone(outside / "dir" / "Out - Deep.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5, 44100, 2, 500);
  fs::create_symlink(outside / "Out - Secret.wav", lib / "Linked - Outward.wav");
  fs::create_symlink(outside / "dir", lib / "linked folder");
  fs::create_symlink(lib / "Plain Artist - Plain Song.wav", lib / "Linked - Inward.wav");
  fs::create_directories(lib / "Pictured");
  writeTone(lib / "Pictured" / "Pic - Outward Cover.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5,
            44100, 2, 500);
  writeFile(outside / "cover.jpg", makeJpeg(1, 2, 3, s.scratch.path));
  fs::create_symlink(outside / "cover.jpg", lib / "Pictured" / "cover.jpg");

  auto client = s.service.client();
  ASSERT_EQ(client.Post(s.service.signedIn("/api/rescan"))->status, 200);
  const auto index = fetchIndex(s.service);
  EXPECT_EQ(index["count"], FixtureLibrary::trackCount + 2) << index.dump(1);
  EXPECT_FALSE(indexed(index, "Outward"));
  EXPECT_FALSE(indexed(index, "Deep"));
  const std::string inward = idOfTitle(index, "Inward");
  const std::string pictured = idOfTitle(index, "Outward Cover");
  auto raw = client.Get(s.service.signedIn("/api/track-raw?id=" + inward));
  ASSERT_EQ(raw->status, 200);
  EXPECT_EQ(raw->body, readFile(lib / "Plain Artist - Plain Song.wav"));
  EXPECT_EQ(client.Get(s.service.signedIn("/api/cover?id=" + pictured))->status, 404);

  // Checked again when served: a link turned outward after the scan.
  fs::remove(lib / "Linked - Inward.wav");
  fs::create_symlink(outside / "Out - Secret.wav", lib / "Linked - Inward.wav");
  for (const char* endpoint : {"/api/track-raw?id=", "/api/track-file?id=", "/api/track?form=raw&id="}) {
    auto res = client.Get(s.service.signedIn(endpoint + inward));
    EXPECT_EQ(res->status, 404) << endpoint;
    EXPECT_NE(res->body, readFile(outside / "Out - Secret.wav")) << endpoint;
  }
}

TEST(LibraryHygiene, CoversAreServedOnlyAsPicturesTypedByTheirBytes) {
  ServiceWithLibrary s({"--no-watch"});
  const fs::path lib = s.fixtures.dir / "covers";
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(localStorage.getItem('calyra.token'))"
      "</script></svg>";
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + noise(200, 1);
  const std::string gif = "GIF89a" + noise(200, 2);
  const std::string webp = std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16) + noise(200, 3);
  const std::string jpeg = makeJpeg(9, 9, 9, s.scratch.path);
  const auto front = TagLib::ID3v2::AttachedPictureFrame::FrontCover;
  const auto back = TagLib::ID3v2::AttachedPictureFrame::BackCover;
  const struct {
    const char* title;
    std::string declared, bytes;
    const char* servedAs; // nullptr: no cover
  } cases[] = {
      {"Svg Script", "image/svg+xml", svg, nullptr},
      {"Html Called Jpeg", "image/jpeg", "<html><script>alert(1)</script></html>", nullptr},
      {"Png Called Svg", "image/svg+xml", png, "image/png"},
      {"Gif Called Nothing", "", gif, "image/gif"},
      {"Webp Called Jpeg", "image/jpeg", webp, "image/webp"},
  };
  const int mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  for (const auto& c : cases) {
    const fs::path file = lib / (std::string("Cover - ") + c.title + ".mp3");
    writeTone(file, mp3, 0.5, 44100, 2, 300);
    addMp3Picture(file, c.declared, c.bytes, front);
  }
  // A script as the front cover does not hide a real picture behind it.
  const fs::path both = lib / "Cover - Svg Front Jpeg Back.mp3";
  writeTone(both, mp3, 0.5, 44100, 2, 300);
  addMp3Picture(both, "image/svg+xml", svg, front);
  addMp3Picture(both, "image/jpeg", jpeg, back);
  // Beside the file: named like a picture, holding a page.
  writeTone(lib / "side" / "Cover - Sidecar Html.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5,
            44100, 2, 300);
  writeFile(lib / "side" / "cover.jpg", "<html><script>alert(1)</script></html>");

  auto client = s.service.client();
  ASSERT_EQ(client.Post(s.service.signedIn("/api/rescan"))->status, 200);
  const auto index = fetchIndex(s.service);
  const auto check = [&](const std::string& title, const char* servedAs, const std::string* body) {
    const std::string id = idOfTitle(index, title);
    for (const auto& t : index["tracks"]) {
      if (t["id"] == id) {
        EXPECT_EQ(t["art"], servedAs ? "/api/cover?id=" + id : "") << title;
      }
    }
    auto res = client.Get(s.service.signedIn("/api/cover?id=" + id));
    EXPECT_EQ(res->status, servedAs ? 200 : 404) << title;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << title;
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("sandbox"), std::string::npos);
    if (servedAs) {
      EXPECT_EQ(res->get_header_value("Content-Type"), servedAs) << title;
      EXPECT_EQ(res->body, *body) << title;
    } else {
      EXPECT_EQ(res->body.find("<script>"), std::string::npos) << title;
    }
  };
  for (const auto& c : cases)
    check(c.title, c.servedAs, &c.bytes);
  check("Svg Front Jpeg Back", "image/jpeg", &jpeg);
  check("Sidecar Html", nullptr, nullptr);
}
