#include "Library.h"

#include "ImageType.h"
#include "LibraryPath.h"
#include "TextKey.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <tuple>

namespace calyra::service {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

constexpr std::uintmax_t maxCoverBytes = 16u << 20;

// The bytes of an image file inside the library that is a picture we serve.
std::optional<CoverImage> readSidecarCover(const fs::path& root, const fs::path& file) {
  const fs::path resolved = resolvedInside(root, file);
  if (resolved.empty())
    return std::nullopt;
  std::error_code ec;
  const auto size = fs::file_size(resolved, ec);
  if (ec || size > maxCoverBytes)
    return std::nullopt;
  std::ifstream in(resolved, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
    return std::nullopt;
  std::string type = coverImageType(bytes);
  if (type.empty())
    return std::nullopt;
  return CoverImage{std::move(bytes), std::move(type)};
}

// Whether a file inside the library starts like a picture we serve (the
// whole file is read, and checked again, only when it is served).
bool looksLikeCover(const fs::path& root, const fs::path& file) {
  const fs::path resolved = resolvedInside(root, file);
  if (resolved.empty())
    return false;
  std::ifstream in(resolved, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  return !coverImageType(std::string_view(head, static_cast<size_t>(in.gcount()))).empty();
}

// Album art kept beside the audio, in order of preference; a file with one
// of these names that is no picture we serve is passed over.
fs::path findSidecarCover(const fs::path& root, const fs::path& dir) {
  static const char* const names[] = {"cover.jpg", "cover.jpeg", "cover.png",
                                      "folder.jpg", "folder.jpeg", "folder.png"};
  std::map<std::string, fs::path> present;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec))
      present.emplace(lower(it->path().filename().string()), it->path());
  }
  for (const char* name : names) {
    if (auto found = present.find(name);
        found != present.end() && looksLikeCover(root, found->second))
      return found->second;
  }
  return {};
}

int formatRank(const std::string& format) {
  return (format == "wav" || format == "aiff" || format == "flac") ? 1 : 0;
}

// Orders candidates for one title and artist: lossless first, then the higher
// sample rate, then more channels; the path breaks ties so the choice is stable.
bool betterQuality(const Track& a, const Track& b) {
  return std::make_tuple(-formatRank(a.tags.format), -a.tags.sampleRate, -a.tags.channels,
                         a.relativePath) <
         std::make_tuple(-formatRank(b.tags.format), -b.tags.sampleRate, -b.tags.channels,
                         b.relativePath);
}

} // namespace

nlohmann::json trackJson(const Track& t) {
  const double duration = std::round(t.tags.durationSec * 1000.0) / 1000.0;
  return {{"id", t.id},
          {"title", t.tags.title},
          {"artist", t.tags.artist},
          {"album", t.tags.album},
          {"duration", duration},
          {"sampleRate", t.tags.sampleRate},
          {"channels", t.tags.channels},
          {"format", t.tags.format},
          {"url", "/api/track?id=" + t.id},
          {"raw", "/api/track-raw?id=" + t.id},
          {"art", t.hasCover() ? "/api/cover?id=" + t.id : std::string()}};
}

namespace {

std::string listOf(const std::vector<const Track*>& tracks) {
  nlohmann::json list = nlohmann::json::array();
  for (const Track* t : tracks)
    list.push_back(trackJson(*t));
  nlohmann::json body = {{"count", tracks.size()}, {"tracks", std::move(list)}};
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::int64_t modifiedNs(const fs::path& p, std::error_code& ec) {
  const auto t = fs::last_write_time(p, ec);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

std::optional<CoverImage> loadCover(const Track& track) {
  if (track.tags.hasEmbeddedCover) {
    const fs::path file = resolvedInside(track.libraryRoot, track.path);
    if (auto cover = file.empty() ? std::nullopt : readEmbeddedCover(file))
      return cover;
  }
  if (track.sidecarCover.empty())
    return std::nullopt;
  return readSidecarCover(track.libraryRoot, track.sidecarCover);
}

std::string trackIdFor(const std::string& relativePath) {
  std::uint64_t hash = 14695981039346656037ull; // FNV-1a, 64 bit
  for (unsigned char c : relativePath) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

LibraryIndex::LibraryIndex(std::vector<Track> tracks) : tracks_(std::move(tracks)) {
  std::sort(tracks_.begin(), tracks_.end(), [](const Track& a, const Track& b) {
    return std::tie(a.artistKey, a.tags.album, a.titleKey, a.relativePath) <
           std::tie(b.artistKey, b.tags.album, b.titleKey, b.relativePath);
  });
  std::vector<const Track*> all;
  for (size_t i = 0; i < tracks_.size(); ++i) {
    byId_.emplace(tracks_[i].id, i);
    all.push_back(&tracks_[i]);
  }
  listJson_ = listOf(all);
}

const Track* LibraryIndex::byId(const std::string& id) const {
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &tracks_[found->second];
}

const Track* LibraryIndex::byRelativePath(const std::string& relativePath) const {
  for (const Track& t : tracks_)
    if (t.relativePath == relativePath)
      return &t;
  return nullptr;
}

const Track* LibraryIndex::byTitleArtist(const std::string& title,
                                         const std::string& artist) const {
  const auto best = [this](auto&& matches) -> const Track* {
    const Track* chosen = nullptr;
    for (const Track& t : tracks_) {
      if (matches(t) && (!chosen || betterQuality(t, *chosen)))
        chosen = &t;
    }
    return chosen;
  };
  if (const Track* exact = best([&](const Track& t) {
        return t.tags.title == title && (artist.empty() || t.tags.artist == artist);
      }))
    return exact;
  const std::string titleKey = looseKey(title), artistKey = looseKey(artist);
  if (titleKey.empty())
    return nullptr;
  return best([&](const Track& t) {
    return t.titleKey == titleKey && (artistKey.empty() || t.artistKey == artistKey);
  });
}

std::string LibraryIndex::searchJson(const std::string& query) const {
  std::vector<std::string> words;
  std::istringstream in(looseKey(query));
  for (std::string word; in >> word;)
    words.push_back(word);
  std::vector<const Track*> hits;
  for (const Track& t : tracks_) {
    if (std::all_of(words.begin(), words.end(), [&](const std::string& w) {
          return t.searchText.find(w) != std::string::npos;
        }))
      hits.push_back(&t);
  }
  return listOf(hits);
}

Library::Library(fs::path root)
    : root_(std::move(root)), index_(std::make_shared<LibraryIndex>(std::vector<Track>{})) {}

std::shared_ptr<const LibraryIndex> Library::current() const {
  std::lock_guard<std::mutex> lock(indexMutex_);
  return index_;
}

std::shared_ptr<const LibraryIndex> Library::rescan() {
  std::lock_guard<std::mutex> scanLock(scanMutex_);
  const auto previous = current();
  std::unordered_map<std::string, const Track*> known;
  for (const Track& t : previous->tracks())
    known.emplace(t.relativePath, &t);

  std::vector<Track> tracks;
  std::unordered_map<std::string, int> idsTaken;
  std::map<fs::path, fs::path> sidecars;
  std::error_code ec;
  // Links are followed only to files that resolve inside this folder; links
  // to folders are not descended into.
  const fs::path canonicalRoot = fs::canonical(root_, ec);
  const auto options = fs::directory_options::skip_permission_denied;
  fs::recursive_directory_iterator it(root_, options, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.filename().string().rfind('.', 0) == 0) {
      if (it->is_directory(ec))
        it.disable_recursion_pending();
      continue;
    }
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc) || audioFormatForExtension(path).empty())
      continue;
    const fs::path resolved = resolvedInside(canonicalRoot, path);
    if (resolved.empty()) {
      std::cerr << "library: skipped " << repairUtf8(path.lexically_relative(root_).string())
                << ": it leads outside the library" << std::endl;
      continue;
    }
    Track track;
    track.path = path;
    track.libraryRoot = canonicalRoot;
    track.relativePath = path.lexically_relative(root_).generic_string();
    track.fileSize = it->file_size(fileEc);
    track.modifiedNs = modifiedNs(path, fileEc);
    if (fileEc)
      continue;

    const auto old = known.find(track.relativePath);
    if (old != known.end() && old->second->fileSize == track.fileSize &&
        old->second->modifiedNs == track.modifiedNs) {
      track.tags = old->second->tags;
    } else if (auto tags = readTrackTags(path)) {
      track.tags = std::move(*tags);
    } else {
      std::cerr << "library: skipped " << repairUtf8(track.relativePath)
                << ": not a playable audio file" << std::endl;
      continue;
    }

    // Ids are a hash of the relative path; a (rare) clash gets a salted hash so
    // both files stay reachable.
    track.id = trackIdFor(track.relativePath);
    for (int salt = 1; idsTaken.count(track.id); ++salt)
      track.id = trackIdFor(track.relativePath + "\n" + std::to_string(salt));
    idsTaken.emplace(track.id, 1);

    const fs::path dir = path.parent_path();
    auto sidecar = sidecars.find(dir);
    if (sidecar == sidecars.end())
      sidecar = sidecars.emplace(dir, findSidecarCover(canonicalRoot, dir)).first;
    track.sidecarCover = sidecar->second;

    track.titleKey = looseKey(track.tags.title);
    track.artistKey = looseKey(track.tags.artist);
    track.searchText =
        track.titleKey + '\n' + track.artistKey + '\n' + looseKey(track.tags.album);
    tracks.push_back(std::move(track));
  }

  auto next = std::make_shared<const LibraryIndex>(std::move(tracks));
  std::lock_guard<std::mutex> lock(indexMutex_);
  index_ = next;
  return next;
}

} // namespace calyra::service
