#include "RequestHead.h"

namespace calyra::service {
namespace {

constexpr size_t maxMethodChars = 16;

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

std::string_view withoutLineEnd(std::string_view line) {
  line.remove_suffix(1); // "\n"
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

} // namespace

HeadCheck RequestHeadParser::refuse(int status, const char* reason) {
  verdict_ = HeadCheck{};
  verdict_.state = HeadCheck::State::Refused;
  verdict_.status = status;
  verdict_.reason = reason;
  return verdict_;
}

// A method is a short run of capital letters: anything else (a TLS hello,
// binary noise) is refused on its first bytes instead of at the deadline.
bool RequestHeadParser::methodPrefixIsPlausible(std::string_view partialLine) const {
  for (size_t i = 0; i < partialLine.size(); ++i) {
    const char c = partialLine[i];
    if (c == ' ')
      return i > 0;
    if (c < 'A' || c > 'Z' || i >= maxMethodChars)
      return false;
  }
  return true;
}

bool RequestHeadParser::requestLine(std::string_view line) {
  const std::string_view text = withoutLineEnd(line);
  const auto space = text.find(' ');
  if (space == std::string_view::npos || !methodPrefixIsPlausible(text.substr(0, space + 1))) {
    refuse(400, "malformed request line");
    return false;
  }
  const std::string_view method = text.substr(0, space);
  // The methods the HTTP library reads a body for.
  takesBody_ = method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI" ||
               method == "DELETE";
  bodyOptional_ = method == "DELETE";
  if (method == "POST" && !limits_.streamedPath.empty()) {
    std::string_view target = text.substr(space + 1);
    target = target.substr(0, target.find(' '));
    streamed_ = target.substr(0, target.find('?')) == limits_.streamedPath;
  }
  return true;
}

bool RequestHeadParser::headerLine(std::string_view line, size_t at) {
  const std::string_view text = withoutLineEnd(line);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos)
    return true; // the library skips such lines too
  const std::string_view name = text.substr(0, colon);
  const std::string_view value = trimmed(text.substr(colon + 1));
  if (sameIgnoringCase(name, "Content-Length")) {
    if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos) {
      refuse(400, "malformed Content-Length");
      return false;
    }
    size_t length = 0;
    for (char c : value)
      length = length * 10 + static_cast<size_t>(c - '0');
    if (hasLength_ && length != length_) {
      refuse(400, "conflicting Content-Length");
      return false;
    }
    if (length > limits_.maxBodyBytes && !streamed_) {
      refuse(413, "request body too large");
      return false;
    }
    hasLength_ = true;
    length_ = length;
  } else if (sameIgnoringCase(name, "Transfer-Encoding")) {
    // Only a streamed body may come chunked, and only plainly so (no
    // compression, no second encoding): its reader decodes chunks itself.
    if (!streamed_) {
      refuse(411, "send a Content-Length instead of a Transfer-Encoding");
      return false;
    }
    if (chunked_ || !sameIgnoringCase(value, "chunked")) {
      refuse(400, "unsupported Transfer-Encoding");
      return false;
    }
    chunked_ = true;
  } else if (sameIgnoringCase(name, "Expect") && sameIgnoringCase(value, "100-continue")) {
    verdict_.expectLineAt = at;
    verdict_.expectLineBytes = line.size();
  }
  return true;
}

HeadCheck RequestHeadParser::update(std::string_view received) {
  while (verdict_.state == HeadCheck::State::Incomplete) {
    const auto end = received.find('\n', scanned_ > lineStart_ ? scanned_ : lineStart_);
    if (end == std::string_view::npos) {
      scanned_ = received.size();
      const std::string_view partial = received.substr(lineStart_);
      if (lines_ == 0 && !methodPrefixIsPlausible(partial))
        return refuse(400, "malformed request line");
      if (partial.size() > limits_.maxLineBytes)
        return lines_ == 0 ? refuse(414, "request target too long")
                           : refuse(431, "header line too long");
      if (received.size() > limits_.maxHeadBytes)
        return refuse(431, "request head too large");
      return verdict_;
    }
    const size_t at = lineStart_;
    const std::string_view line = received.substr(at, end + 1 - at);
    lineStart_ = end + 1;
    if (lines_ == 0 && line.size() > limits_.maxLineBytes)
      return refuse(414, "request target too long");
    if (lineStart_ > limits_.maxHeadBytes)
      return refuse(431, "request head too large");
    if (lines_ == 0) {
      if (!requestLine(line))
        return verdict_;
      ++lines_;
      continue;
    }
    if (line == "\n" || line == "\r\n") {
      // Both would let two readers disagree on where the body ends.
      if (chunked_ && hasLength_)
        return refuse(400, "both a Content-Length and a Transfer-Encoding");
      if (takesBody_ && !hasLength_ && !chunked_ && !bodyOptional_)
        return refuse(411, "a request with a body needs a Content-Length");
      if (!takesBody_ && length_ > 0)
        return refuse(400, "this method takes no body");
      verdict_.state = HeadCheck::State::Complete;
      verdict_.headBytes = lineStart_;
      verdict_.streamed = streamed_;
      verdict_.chunked = chunked_;
      // A streamed body is its handler's to read; nothing is waited for.
      verdict_.bodyBytes = streamed_ ? 0 : length_;
      return verdict_;
    }
    if (line.size() > limits_.maxLineBytes)
      return refuse(431, "header line too long");
    if (++lines_ - 1 > limits_.maxHeaderLines)
      return refuse(431, "too many header lines");
    if (!headerLine(line, at))
      return verdict_;
  }
  return verdict_;
}

} // namespace calyra::service
