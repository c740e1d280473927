#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace calyra::service {

// Decodes a chunked request body as its bytes arrive, strictly: a chunk
// size is hex digits (an extension after ';' is ignored), every chunk's data
// ends with a line end, and the body ends with the zero-size chunk and its
// trailer lines. Lines are bounded, so no input makes it hold more than a
// kilobyte; anything off the form makes it malformed for good.
class ChunkedDecoder {
public:
  static constexpr size_t maxLineBytes = 1024;
  static constexpr size_t maxTrailerBytes = 8 * 1024;

  // Decodes from [in, end) into out, at most room bytes, moving in past the
  // bytes used; returns the number written. Stops early at the body's end,
  // leaving whatever follows it unread.
  size_t decode(const char*& in, const char* end, char* out, size_t room);

  bool done() const { return state_ == State::Done; }
  bool malformed() const { return state_ == State::Malformed; }

private:
  enum class State { Size, Data, DataEnd, Trailer, Done, Malformed };
  void lineEnded();

  State state_ = State::Size;
  std::string line_;
  std::uint64_t left_ = 0;
  size_t trailerBytes_ = 0;
};

} // namespace calyra::service
