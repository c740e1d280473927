#include "FileResponse.h"

#include <httplib.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace calyra::service {
namespace {

constexpr size_t readBlockBytes = 256 << 10;

bool parseNumber(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 19)
    return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0)
      ::close(fd);
  }
};

} // namespace

RangeAnswer parseByteRange(const std::string& header, std::uint64_t size, ByteRange& range) {
  const std::string unit = "bytes=";
  if (header.compare(0, unit.size(), unit) != 0 || header.find(',') != std::string::npos)
    return RangeAnswer::Whole;
  const std::string ranges = header.substr(unit.size());
  const auto dash = ranges.find('-');
  if (dash == std::string::npos)
    return RangeAnswer::Whole;
  const std::string from = ranges.substr(0, dash), to = ranges.substr(dash + 1);
  std::uint64_t a = 0, b = 0;
  if (from.empty()) { // the last b bytes
    if (!parseNumber(to, b))
      return RangeAnswer::Whole;
    if (b == 0 || size == 0)
      return RangeAnswer::Unsatisfiable;
    range.first = b >= size ? 0 : size - b;
    range.last = size - 1;
    return RangeAnswer::Partial;
  }
  if (!parseNumber(from, a) || (!to.empty() && (!parseNumber(to, b) || b < a)))
    return RangeAnswer::Whole;
  if (a >= size)
    return RangeAnswer::Unsatisfiable;
  range.first = a;
  range.last = to.empty() || b >= size ? size - 1 : b;
  return RangeAnswer::Partial;
}

void sendFile(const httplib::Request& req, httplib::Response& res, const std::filesystem::path& file,
              const std::string& contentType, const std::string& cacheControl) {
  auto open = std::make_shared<OpenFile>();
  open->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (open->fd < 0 || ::fstat(open->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    res.status = 404;
    res.set_content("track file is gone; rescan the library\n", "text/plain");
    return;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);

  // The ranges are answered here, clamped to the file; the HTTP library's own
  // range slicing would ask for bytes past the end of the file.
  const_cast<httplib::Request&>(req).ranges.clear();
  ByteRange range{0, size ? size - 1 : 0};
  res.set_header("Accept-Ranges", "bytes");
  res.set_header("Cache-Control", cacheControl);
  switch (parseByteRange(req.get_header_value("Range"), size, range)) {
  case RangeAnswer::Unsatisfiable:
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    res.set_content("range not satisfiable\n", "text/plain");
    return;
  case RangeAnswer::Partial:
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                        std::to_string(range.last) + "/" + std::to_string(size));
    break;
  case RangeAnswer::Whole:
    res.status = 200;
    break;
  }
  if (size == 0) {
    res.set_content("", contentType);
    return;
  }
  const std::uint64_t start = range.first;
  const auto length = static_cast<size_t>(range.last - range.first + 1);
  res.set_content_provider(
      length, contentType,
      [open, start](size_t offset, size_t wanted, httplib::DataSink& sink) {
        thread_local std::vector<char> block(readBlockBytes);
        const size_t chunk = std::min(wanted, block.size());
        ssize_t got;
        do {
          got = ::pread(open->fd, block.data(), chunk, static_cast<off_t>(start + offset));
        } while (got < 0 && errno == EINTR);
        // A file cut short under us ends the response instead of padding it.
        if (got <= 0)
          return false;
        return sink.write(block.data(), static_cast<size_t>(got));
      });
}

} // namespace calyra::service
