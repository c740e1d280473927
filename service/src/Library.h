#pragma once
#include "TagReader.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace calyra::service {

struct Track {
  std::string id; // stable across rescans; only ever a key into the index
  std::filesystem::path path;        // below the library folder as configured
  std::filesystem::path libraryRoot; // that folder, canonical, when it was scanned
  std::string relativePath;
  TrackTags tags;
  std::uintmax_t fileSize = 0;
  std::int64_t modifiedNs = 0;
  std::filesystem::path sidecarCover; // cover.jpg and friends beside the file
  std::string titleKey, artistKey, searchText;
  bool hasCover() const { return tags.hasEmbeddedCover || !sidecarCover.empty(); }
};

// One immutable scan of the library folder. Readers hold a shared_ptr to it
// while a rescan builds the next one.
class LibraryIndex {
public:
  explicit LibraryIndex(std::vector<Track> tracks);

  const std::vector<Track>& tracks() const { return tracks_; }
  const Track* byId(const std::string& id) const;
  const Track* byRelativePath(const std::string& relativePath) const;

  // Exact title and artist first, then the loose form; an empty artist
  // matches any artist. Among several matches the best-quality file wins.
  const Track* byTitleArtist(const std::string& title, const std::string& artist) const;

  // The whole list as JSON, built once per scan because it is asked for often.
  const std::string& listJson() const { return listJson_; }
  std::string searchJson(const std::string& query) const;

private:
  std::vector<Track> tracks_;
  std::unordered_map<std::string, size_t> byId_;
  std::string listJson_;
};

class Library {
public:
  explicit Library(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  std::shared_ptr<const LibraryIndex> current() const;

  // Walks the folder again; files whose size and time are unchanged keep their
  // entry without being parsed again. Rescans run one at a time.
  std::shared_ptr<const LibraryIndex> rescan();

private:
  std::filesystem::path root_;
  mutable std::mutex indexMutex_;
  std::mutex scanMutex_;
  std::shared_ptr<const LibraryIndex> index_;
};

// The track's cover: its embedded picture, else the image beside it; only a
// JPEG, PNG, WebP or GIF (by its bytes) from a file inside the library.
std::optional<CoverImage> loadCover(const Track& track);

// A track as the index lists it.
nlohmann::json trackJson(const Track& track);

// The id of a file at a path relative to the library root.
std::string trackIdFor(const std::string& relativePath);

} // namespace calyra::service
