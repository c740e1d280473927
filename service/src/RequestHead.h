#pragma once
#include <cstddef>
#include <string_view>

namespace calyra::service {

// What one request may bring before a worker sees it.
struct RequestLimits {
  size_t maxHeadBytes = 16 * 1024;   // request line, header lines and the blank line
  size_t maxHeaderLines = 100;
  size_t maxLineBytes = 8 * 1024;    // one line with its line end
  size_t maxBodyBytes = 64 * 1024;   // Content-Length
  // A POST to this path (compared as sent, before any query) is a streamed
  // request: it goes on once its head is in, and its handler reads the body
  // from the socket itself, so maxBodyBytes does not apply and the body may
  // also come chunked. Empty: none.
  std::string_view streamedPath;
};

struct HeadCheck {
  enum class State { Incomplete, Complete, Refused };
  State state = State::Incomplete;
  size_t headBytes = 0;  // Complete: the head with its blank line
  size_t bodyBytes = 0;  // Complete: Content-Length
  // Complete with "Expect: 100-continue": where that line sits in the head,
  // so whoever answers the 100 itself can take the line out.
  size_t expectLineAt = 0, expectLineBytes = 0;
  // Complete: a streamed request (see RequestLimits::streamedPath), whose
  // body is not waited for; chunked when it came with
  // "Transfer-Encoding: chunked" instead of a Content-Length.
  bool streamed = false, chunked = false;
  int status = 0;             // Refused: the answer
  const char* reason = "";    // Refused: a few words for the body and the log
};

// Reads a request head as its bytes arrive, each byte once: the caller keeps
// every byte received so far in one buffer and calls update() after each
// read. The verdict is final once it is not Incomplete. Lines end at "\n"
// (with or without "\r") and the head at the first empty line, as the HTTP
// library reads them, so both agree on where a request ends.
class RequestHeadParser {
public:
  explicit RequestHeadParser(const RequestLimits& limits) : limits_(limits) {}

  HeadCheck update(std::string_view received);
  void reset() { *this = RequestHeadParser(limits_); }

private:
  HeadCheck refuse(int status, const char* reason);
  bool requestLine(std::string_view line);
  bool headerLine(std::string_view line, size_t at);
  bool methodPrefixIsPlausible(std::string_view partialLine) const;

  RequestLimits limits_;
  HeadCheck verdict_;
  size_t lineStart_ = 0; // offset of the line being received
  size_t scanned_ = 0;   // bytes already searched for a line end
  size_t lines_ = 0;     // complete lines so far, the request line included
  bool takesBody_ = false;
  bool bodyOptional_ = false;
  bool streamed_ = false;
  bool chunked_ = false;
  bool hasLength_ = false;
  size_t length_ = 0;
};

} // namespace calyra::service
