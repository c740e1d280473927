#include "StaticSite.h"

#include "BuiltInPage.h"
#include "FileResponse.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace calyra::service {
namespace fs = std::filesystem;
namespace {

constexpr size_t maxListedFiles = 20000;

std::string lowerExtension(const fs::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

} // namespace

std::string contentTypeFor(const fs::path& file) {
  static const std::unordered_map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".wave", "audio/wav"},
      {".flac", "audio/flac"},
      {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},
      {".aif", "audio/aiff"},
      {".aiff", "audio/aiff"},
      {".aifc", "audio/aiff"},
  };
  const auto found = types.find(lowerExtension(file));
  return found == types.end() ? "application/octet-stream" : found->second;
}

StaticSite::StaticSite(fs::path webDir) : dir_(std::move(webDir)) {
  std::lock_guard<std::mutex> lock(mutex_);
  relist();
}

void StaticSite::relist() {
  files_.clear();
  listedAt_ = std::chrono::steady_clock::now();
  if (dir_.empty())
    return;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir_, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end && files_.size() < maxListedFiles; it.increment(ec)) {
    std::error_code fileEc;
    if (it->path().filename().string().rfind('.', 0) == 0) {
      if (it->is_directory(fileEc))
        it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(fileEc))
      continue;
    const std::string urlPath = "/" + it->path().lexically_relative(dir_).generic_string();
    files_[urlPath] = Entry{it->path(), contentTypeFor(it->path())};
  }
}

const StaticSite::Entry* StaticSite::find(const std::string& urlPath) const {
  const auto found = files_.find(urlPath);
  return found == files_.end() ? nullptr : &found->second;
}

bool StaticSite::serve(const httplib::Request& req, httplib::Response& res) {
  std::string path = req.path;
  if (path.empty() || path.back() == '/')
    path += "index.html";

  Entry entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry* found = find(path);
    if (!found && !dir_.empty() &&
        std::chrono::steady_clock::now() - listedAt_ > std::chrono::seconds(2)) {
      relist();
      found = find(path);
    }
    // Client-side routes (no extension) get the page itself.
    const auto lastSegment = path.substr(path.rfind('/') + 1);
    if (!found && lastSegment.find('.') == std::string::npos)
      found = find("/index.html");
    // No page built (yet): the stand-in lists the library.
    const BuiltInFile* builtIn = nullptr;
    if (!found && path == "/index.html")
      builtIn = &builtInPage();
    else if (!found)
      builtIn = builtInAsset(path);
    if (builtIn) {
      res.set_header("Cache-Control", "no-cache");
      res.set_header("Referrer-Policy", "no-referrer");
      res.set_content(builtIn->body, builtIn->contentType);
      return true;
    }
    if (!found)
      return false;
    entry = *found;
  }

  const bool html = entry.contentType.rfind("text/html", 0) == 0;
  // Bundlers put content-hashed names under assets/; those never change.
  const bool hashedAsset = path.rfind("/assets/", 0) == 0;
  if (html)
    res.set_header("Referrer-Policy", "no-referrer");
  sendFile(req, res, entry.file, entry.contentType,
           html || !hashedAsset ? "no-cache" : "public, max-age=31536000, immutable");
  return true;
}

} // namespace calyra::service
