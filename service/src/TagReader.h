#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace calyra::service {

// What the index keeps about one audio file, as read from its tags and stream.
struct TrackTags {
  std::string title, artist, album;
  std::string format; // "wav", "aiff", "flac", "ogg" or "mp3"
  double durationSec = 0;
  int sampleRate = 0;
  int channels = 0;
  bool hasEmbeddedCover = false;
};

struct CoverImage {
  std::string bytes;
  std::string mimeType;
};

// The format name for a file name's extension, or empty when it is not one
// of the audio formats the library holds.
std::string audioFormatForExtension(const std::filesystem::path& file);

// Reads tags and stream properties; nothing when the file cannot be parsed.
// Untagged files take title and artist from an "Artist - Title" file name.
std::optional<TrackTags> readTrackTags(const std::filesystem::path& file);

// The embedded picture (front cover preferred), if the file carries one.
std::optional<CoverImage> readEmbeddedCover(const std::filesystem::path& file);

} // namespace calyra::service
