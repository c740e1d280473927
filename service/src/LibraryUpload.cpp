#include "LibraryUpload.h"

#include "TagReader.h"
#include "TextKey.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace calyra::service {
namespace fs = std::filesystem;
namespace {

constexpr const char* temporaryPrefix = ".upload-";
constexpr const char* temporaryMarker = ".part.";
constexpr size_t writeBlockBytes = 256 * 1024;
constexpr int maxNumberedNames = 1000;

// The code point at text[at] (well-formed UTF-8) and its length in bytes.
char32_t codePointAt(std::string_view text, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t cp = lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i)
    cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

// Characters that do not show, or change how the rest of the name shows
// (direction overrides can dress "evil\u202Evaw.exe" up as a WAV).
bool isInvisible(char32_t cp) {
  return cp == 0x200B || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool isLineOrTab(char32_t cp) {
  return cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == 0x85 ||
         cp == 0x2028 || cp == 0x2029;
}

std::string cleanCharacters(std::string_view text) {
  std::string out;
  for (size_t at = 0, length = 0; at < text.size(); at += length) {
    const char32_t cp = codePointAt(text, at, length);
    if (isLineOrTab(cp) || cp == ' ') {
      if (!out.empty() && out.back() != ' ')
        out += ' ';
    } else if (isControl(cp) || isInvisible(cp)) {
      continue;
    } else if (cp < 0x80 && std::strchr("<>:\"|?*", static_cast<char>(cp))) {
      out += '_';
    } else {
      out.append(text.substr(at, length));
    }
  }
  return out;
}

void trimEnd(std::string& text, const char* characters) {
  text.erase(text.find_last_not_of(characters) + 1);
}

// At most maxBytes, cut between characters.
void capBytes(std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes)
    return;
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  text.erase(cut);
}

std::string randomText(size_t length) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
  std::string text;
  for (size_t i = 0; i < length; ++i)
    text += letters[pick(random)];
  return text;
}

// Moves from to `to` unless something is there already (a link, even a
// dangling one, counts). Where the file system has no such rename, the name
// is taken with an exclusive create first and the file renamed over it.
bool moveIfFree(const fs::path& from, const fs::path& to, int& error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
    return false;
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = errno;
    return false;
  }
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) == 0)
    return true;
  error = errno;
  ::unlink(to.c_str());
  return false;
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

} // namespace

std::string uploadFileName(std::string_view given) {
  const std::string repaired = repairUtf8(given);
  std::string_view last = repaired;
  if (const auto slash = last.find_last_of("/\\"); slash != std::string_view::npos)
    last.remove_prefix(slash + 1);
  std::string name = cleanCharacters(last);
  trimEnd(name, " ");
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || audioFormatForExtension("x" + name.substr(dot)).empty())
    return {};
  const std::string extension = name.substr(dot);
  std::string stem = name.substr(0, dot);
  stem.erase(0, stem.find_first_not_of(". -"));
  capBytes(stem, maxUploadStemBytes);
  trimEnd(stem, " .");
  return (stem.empty() ? "Upload" : stem) + extension;
}

std::string tooLargeMessage(std::uint64_t maxBytes) {
  constexpr std::uint64_t mib = 1024 * 1024;
  const std::string limit = maxBytes % mib == 0 ? std::to_string(maxBytes / mib) + " MiB"
                                                : std::to_string(maxBytes) + " bytes";
  return "The file is larger than " + limit + ", the most one upload may bring.";
}

void removeStaleUploads(const fs::path& folder) {
  const auto staleBefore = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code itemEc;
    if (name.rfind(temporaryPrefix, 0) == 0 && name.find(temporaryMarker) != std::string::npos &&
        it->is_regular_file(itemEc) && it->last_write_time(itemEc) < staleBefore && !itemEc)
      fs::remove(it->path(), itemEc);
  }
}

LibraryUpload::LibraryUpload(fs::path folder, std::string fileName, std::uint64_t maxBytes)
    : folder_(std::move(folder)), fileName_(std::move(fileName)), maxBytes_(maxBytes) {}

LibraryUpload::~LibraryUpload() {
  file_.reset();
  if (!temporary_.empty())
    ::unlink(temporary_.c_str());
}

bool LibraryUpload::fail(Failure failure, std::string message, std::string detail) {
  if (failure_ == Failure::None) {
    failure_ = failure;
    message_ = std::move(message);
    detail_ = std::move(detail);
  }
  file_.reset();
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  return false;
}

bool LibraryUpload::failDisk(const std::string& what, int error) {
  std::string message;
  switch (error) {
  case ENOSPC:
  case EDQUOT:
    message = "There is not enough disk space for this file; nothing was saved.";
    break;
  case EFBIG:
    message = "The library's disk does not take a file this large; nothing was saved.";
    break;
  case EROFS:
    message = "The library folder is read-only; nothing was saved.";
    break;
  case EACCES:
  case EPERM:
    message = "The service may not write to the library folder; nothing was saved.";
    break;
  default:
    message = "The file could not be saved (" + std::string(std::strerror(error)) + ").";
  }
  return fail(Failure::Disk, std::move(message),
              what + " " + repairUtf8(folder_.string()) + ": " + std::strerror(error));
}

bool LibraryUpload::start() {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const std::string extension = fs::path(fileName_).extension().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        folder_ / (temporaryPrefix + randomText(12) + temporaryMarker + extension.substr(1));
    const int fd = ::open(candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      temporary_ = candidate;
      file_ = std::make_unique<CheckedFile>(fd);
      pending_.reserve(writeBlockBytes);
      return true;
    }
    if (errno != EEXIST)
      return failDisk("cannot create a file in", errno);
  }
  return failDisk("cannot create a file in", EEXIST);
}

bool LibraryUpload::flush() {
  if (!file_->append(pending_.data(), pending_.size()))
    return failDisk("cannot write into", file_->errorNumber());
  pending_.clear();
  return true;
}

bool LibraryUpload::append(const char* data, size_t size) {
  if (failure_ != Failure::None || !file_)
    return false;
  received_ += size;
  if (received_ > maxBytes_)
    return fail(Failure::TooLarge, tooLargeMessage(maxBytes_));
  pending_.append(data, size);
  return pending_.size() < writeBlockBytes || flush();
}

bool LibraryUpload::finish() {
  if (failure_ != Failure::None || !file_)
    return false;
  if (!flush())
    return false;
  if (!file_->finish())
    return failDisk("cannot write into", file_->errorNumber());
  file_.reset();
  if (!readTrackTags(temporary_))
    return fail(Failure::NotAudio,
                "The file is not audio the library can read (WAV, AIFF, FLAC, Ogg Vorbis or "
                "MP3 with a valid header).");
  return place();
}

bool LibraryUpload::place() {
  const fs::path name(fileName_);
  const std::string stem = name.stem().string(), extension = name.extension().string();
  for (int number = 1; number <= maxNumberedNames; ++number) {
    const std::string candidate =
        number == 1 ? fileName_ : stem + " (" + std::to_string(number) + ")" + extension;
    int error = 0;
    if (moveIfFree(temporary_, folder_ / candidate, error)) {
      temporary_.clear();
      placedName_ = candidate;
      syncFolder(folder_);
      return true;
    }
    if (error != EEXIST)
      return failDisk("cannot move the upload into", error);
  }
  return fail(Failure::Disk, "There are too many files with this name in the library already.");
}

} // namespace calyra::service
