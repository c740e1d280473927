#include "AccessToken.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calyra::service {
namespace fs = std::filesystem;
namespace {

// Feeds a call that moves part of a buffer (read, write, getrandom) until the
// whole buffer is done, retrying when a signal interrupts it.
template <typename PartCall>
bool wholeBuffer(size_t size, PartCall call) {
  size_t done = 0;
  while (done < size) {
    const ssize_t moved = call(done);
    if (moved < 0 && errno == EINTR)
      continue;
    if (moved <= 0)
      return false;
    done += static_cast<size_t>(moved);
  }
  return true;
}

bool randomBytes(unsigned char* out, size_t n) {
  return wholeBuffer(n, [&](size_t done) { return getrandom(out + done, n - done, 0); });
}

bool writeAll(int fd, const std::string& text) {
  return wholeBuffer(text.size(), [&](size_t done) {
    return ::write(fd, text.data() + done, text.size() - done);
  });
}

// Creates the file exclusively with mode 0600; fails when it already exists.
bool createPrivateFile(const fs::path& file, const std::string& text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  const bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok)
    ::unlink(file.c_str());
  return ok;
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

bool plausibleToken(const std::string& t) {
  if (t.size() < 32 || t.size() > 256)
    return false;
  for (unsigned char c : t) {
    if (c <= ' ' || c >= 0x7F || c == '"' || c == '\\')
      return false;
  }
  return true;
}

} // namespace

bool makePrivateDirectory(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec))
    return true;
  if (!dir.parent_path().empty() && dir.parent_path() != dir)
    makePrivateDirectory(dir.parent_path());
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

TokenResult loadOrCreateToken(const fs::path& file) {
  TokenResult result;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    unsigned char bytes[32];
    if (!randomBytes(bytes, sizeof bytes)) {
      result.error = "no random source for the access token";
      return result;
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
      token += digits[b >> 4];
      token += digits[b & 15];
    }
    makePrivateDirectory(file.parent_path());
    if (createPrivateFile(file, token + "\n")) {
      result.token = token;
      result.created = true;
      return result;
    }
    // Lost a race with another instance: fall through and read its token.
    if (!fs::exists(file, ec)) {
      result.error = "cannot create " + file.string() + ": " + std::strerror(errno);
      return result;
    }
  }

  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
    ::chmod(file.c_str(), 0600);
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  result.token = trimmed(text.str());
  if (!in || !plausibleToken(result.token)) {
    result.token.clear();
    result.error = "the token file " + file.string() +
                   " is unreadable or does not hold a token; remove it to make a new one";
  }
  return result;
}

bool tokensEqual(std::string_view expected, std::string_view given) {
  unsigned diff = expected.size() == given.size() ? 0u : 1u;
  for (size_t i = 0; i < expected.size(); ++i) {
    const unsigned g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
    diff |= static_cast<unsigned char>(expected[i]) ^ g;
  }
  return expected.size() > 0 && diff == 0;
}

PluginTokenWrite writePluginTokenIfMissing(const fs::path& file, const std::string& token) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec)))
    return PluginTokenWrite::AlreadyThere;
  makePrivateDirectory(file.parent_path());
  if (createPrivateFile(file, token))
    return PluginTokenWrite::Written;
  return errno == EEXIST ? PluginTokenWrite::AlreadyThere : PluginTokenWrite::Failed;
}

} // namespace calyra::service
