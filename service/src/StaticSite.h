#pragma once
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace calyra::service {

// The content type for a file name, by extension.
std::string contentTypeFor(const std::filesystem::path& file);

// The page's built files. The folder is listed into a table of URL paths, and
// requests are answered from that table only, so no request can name a file
// outside it. The table is listed again (at most every two seconds) when a
// path is missing, which picks up a rebuilt page. Until the folder holds an
// index.html a small built-in page stands in.
class StaticSite {
public:
  explicit StaticSite(std::filesystem::path webDir);

  const std::filesystem::path& dir() const { return dir_; }

  // Answers a GET for a path outside /api; false when nothing matches.
  bool serve(const httplib::Request& req, httplib::Response& res);

private:
  struct Entry {
    std::filesystem::path file;
    std::string contentType;
  };
  const Entry* find(const std::string& urlPath) const;
  void relist();

  std::filesystem::path dir_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> files_;
  std::chrono::steady_clock::time_point listedAt_;
};

} // namespace calyra::service
