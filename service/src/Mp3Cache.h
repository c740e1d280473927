#pragma once
#include "CheckedFile.h"
#include "Library.h"

#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>

namespace calyra::service {

// Encodes a track to a 320 kbit/s constant-bit-rate MP3 with an Info frame
// (so decoders trim the encoder delay) after an ID3v2 tag with title,
// artist, album and cover, written into `out` and finished (synced and
// closed). Rates LAME cannot carry at 320 kbit/s are resampled to 44.1 or
// 48 kHz; more than two channels keep the front pair. False, with the reason,
// when any read or write failed: the file is then not a whole rendition.
bool encodeMp3(const Track& track, CheckedFile& out, std::string& error);

// MP3 renditions of library tracks, encoded once and kept in a folder. A
// rendition is written to a private temporary file, every write checked, and
// renamed into place only when whole, so a reader never sees half a file (a
// full disk fails the request instead); concurrent requests for one track
// share a single encode.
class Mp3Cache {
public:
  explicit Mp3Cache(std::filesystem::path dir);

  // The MP3 for a track, encoding it first when needed; an empty path (and
  // the reason in error) when the source cannot be encoded.
  std::filesystem::path mp3For(const Track& track, std::string& error);

  // Drops renditions no track of the index uses any more and stale temporaries.
  void prune(const LibraryIndex& index);

  static std::string fileNameFor(const Track& track);

private:
  std::filesystem::path dir_;
  std::mutex mutex_;
  std::map<std::string, std::shared_future<std::string>> inflight_;
};

} // namespace calyra::service
