#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace calyra::service {

struct ByteRange {
  std::uint64_t first = 0, last = 0; // inclusive
};

enum class RangeAnswer { Whole, Partial, Unsatisfiable };

// Reads a Range header against a file of the given size. Only one range is
// honoured; a list of ranges, or anything malformed, gets the whole file.
RangeAnswer parseByteRange(const std::string& header, std::uint64_t size, ByteRange& range);

// Answers with the bytes of a file the index named (never a path a request
// spelled), streamed in large blocks, with 206/416 for byte ranges. The file's
// size is taken when it is opened, so a file replaced since the last scan is
// still sent whole and consistent.
void sendFile(const httplib::Request& req, httplib::Response& res,
              const std::filesystem::path& file, const std::string& contentType,
              const std::string& cacheControl = "no-store");

} // namespace calyra::service
