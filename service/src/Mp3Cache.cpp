#include "Mp3Cache.h"

#include "AccessToken.h"
#include "LibraryPath.h"

#include <lame/lame.h>
#include <sndfile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace calyra::service {
namespace fs = std::filesystem;
namespace {

constexpr const char* partMarker = ".part-";

int mp3RateFor(int sourceRate) {
  if (sourceRate == 32000 || sourceRate == 44100 || sourceRate == 48000)
    return sourceRate;
  return sourceRate % 11025 == 0 ? 44100 : 48000;
}

struct LameDeleter {
  void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
struct SndfileDeleter {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// The ID3v2.3 tag the file starts with: title, artist, album and the cover.
// Made in memory and written like the audio, so its write is checked too.
TagLib::ByteVector id3TagFor(const Track& track) {
  TagLib::ID3v2::Tag tag;
  const auto utf8 = [](const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); };
  tag.setTitle(utf8(track.tags.title));
  tag.setArtist(utf8(track.tags.artist));
  tag.setAlbum(utf8(track.tags.album));
  if (const std::optional<CoverImage> cover = loadCover(track)) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType(cover->mimeType);
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(
        TagLib::ByteVector(cover->bytes.data(), static_cast<unsigned>(cover->bytes.size())));
    tag.addFrame(frame);
  }
  return tag.render(TagLib::ID3v2::v3);
}

// Appends the encoded audio; audioStart is where its first frame lies.
bool encodeStream(const fs::path& source, CheckedFile& out, std::uint64_t audioStart,
                  std::string& error) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileDeleter> in(sf_open(source.c_str(), SFM_READ, &info));
  if (!in) {
    error = std::string("cannot decode: ") + sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    error = "no audio stream";
    return false;
  }
  const int outChannels = info.channels == 1 ? 1 : 2;

  std::unique_ptr<lame_global_flags, LameDeleter> gf(lame_init());
  lame_set_num_channels(gf.get(), outChannels);
  lame_set_in_samplerate(gf.get(), info.samplerate);
  lame_set_out_samplerate(gf.get(), mp3RateFor(info.samplerate));
  lame_set_VBR(gf.get(), vbr_off);
  lame_set_brate(gf.get(), 320);
  lame_set_quality(gf.get(), 2);
  lame_set_mode(gf.get(), outChannels == 1 ? MONO : JOINT_STEREO);
  lame_set_bWriteVbrTag(gf.get(), 1);
  lame_set_write_id3tag_automatic(gf.get(), 0);
  if (lame_init_params(gf.get()) < 0) {
    error = "encoder rejected the stream's format";
    return false;
  }

  constexpr sf_count_t blockFrames = 8192;
  std::vector<float> block(static_cast<size_t>(blockFrames * info.channels));
  std::vector<float> pair(static_cast<size_t>(blockFrames * 2));
  std::vector<unsigned char> mp3(static_cast<size_t>(blockFrames * 5 / 4 + 7200));
  const auto emit = [&](int bytes) {
    if (bytes < 0) {
      error = "encoding failed";
      return false;
    }
    if (!out.append(mp3.data(), static_cast<size_t>(bytes))) {
      error = out.error();
      return false;
    }
    return true;
  };
  for (;;) {
    const sf_count_t frames = sf_readf_float(in.get(), block.data(), blockFrames);
    if (frames <= 0)
      break;
    const int n = static_cast<int>(frames);
    int bytes;
    if (outChannels == 1) {
      bytes = lame_encode_buffer_ieee_float(gf.get(), block.data(), block.data(), n, mp3.data(),
                                            static_cast<int>(mp3.size()));
    } else {
      const float* samples = block.data();
      if (info.channels > 2) {
        for (sf_count_t f = 0; f < frames; ++f) {
          pair[2 * f] = block[f * info.channels];
          pair[2 * f + 1] = block[f * info.channels + 1];
        }
        samples = pair.data();
      }
      bytes = lame_encode_buffer_interleaved_ieee_float(gf.get(), samples, n, mp3.data(),
                                                        static_cast<int>(mp3.size()));
    }
    if (!emit(bytes))
      return false;
  }
  if (!emit(lame_encode_flush(gf.get(), mp3.data(), static_cast<int>(mp3.size()))))
    return false;

  // The first frame was reserved for the Info frame; fill it in now that the
  // frame count and the encoder delay and padding are known.
  unsigned char tag[2880];
  const size_t tagSize = lame_get_lametag_frame(gf.get(), tag, sizeof tag);
  if (tagSize > 0 && tagSize <= sizeof tag && !out.writeAt(audioStart, tag, tagSize)) {
    error = "cannot write the Info frame: " + out.error();
    return false;
  }
  return true;
}

} // namespace

bool encodeMp3(const Track& track, CheckedFile& out, std::string& error) {
  const fs::path source = resolvedInside(track.libraryRoot, track.path);
  if (source.empty()) {
    error = "the track's file is gone";
    return false;
  }
  const TagLib::ByteVector tag = id3TagFor(track);
  if (!out.append(tag.data(), tag.size())) {
    error = "cannot write the tag: " + out.error();
    return false;
  }
  if (!encodeStream(source, out, tag.size(), error))
    return false;
  if (!out.finish()) {
    error = out.error();
    return false;
  }
  return true;
}

Mp3Cache::Mp3Cache(fs::path dir) : dir_(std::move(dir)) {}

// The last number names the rendition's layout; renditions of another
// layout (older ones could have been cut short by a full disk) are never
// served, and the next rescan prunes them.
std::string Mp3Cache::fileNameFor(const Track& track) {
  char name[80];
  std::snprintf(name, sizeof name, "%s-%llx-%llx-2.mp3", track.id.c_str(),
                static_cast<unsigned long long>(track.fileSize),
                static_cast<unsigned long long>(track.modifiedNs));
  return name;
}
fs::path Mp3Cache::mp3For(const Track& track, std::string& error) {
  const std::string name = fileNameFor(track);
  const fs::path target = dir_ / name;
  std::error_code ec;
  if (fs::is_regular_file(target, ec))
    return target;

  std::promise<std::string> promise;
  std::shared_future<std::string> job;
  bool encodeHere = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto running = inflight_.find(name);
    if (running != inflight_.end()) {
      job = running->second;
    } else {
      job = promise.get_future().share();
      inflight_.emplace(name, job);
      encodeHere = true;
    }
  }

  if (encodeHere) {
    std::string failure;
    if (!fs::is_regular_file(target, ec)) {
      makePrivateDirectory(dir_);
      std::string pattern = (dir_ / (name + partMarker + "XXXXXX")).string();
      const int fd = ::mkstemp(pattern.data());
      if (fd < 0) {
        failure = "cannot create a temporary file in " + dir_.string() + ": " +
                  std::strerror(errno);
      } else {
        const fs::path part(pattern);
        CheckedFile out(fd);
        bool ok = false;
        try {
          ok = encodeMp3(track, out, failure);
        } catch (const std::exception& e) {
          failure = e.what();
        }
        if (ok && ::rename(part.c_str(), target.c_str()) != 0)
          ok = false, failure = std::string("cannot move the encoded file into place: ") +
                                std::strerror(errno);
        // Anything short of a whole rendition is dropped, never served.
        if (!ok)
          fs::remove(part, ec);
      }
    }
    promise.set_value(failure);
    std::lock_guard<std::mutex> lock(mutex_);
    inflight_.erase(name);
  }

  error = job.get();
  return error.empty() ? target : fs::path();
}

void Mp3Cache::prune(const LibraryIndex& index) {
  std::set<std::string> wanted;
  for (const Track& t : index.tracks())
    wanted.insert(fileNameFor(t));
  const auto staleBefore = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code itemEc;
    const bool isPart = name.find(partMarker) != std::string::npos;
    const bool unused = !isPart && it->path().extension() == ".mp3" && !wanted.count(name);
    const bool stalePart = isPart && it->last_write_time(itemEc) < staleBefore && !itemEc;
    if (unused || stalePart)
      fs::remove(it->path(), itemEc);
  }
}

} // namespace calyra::service
