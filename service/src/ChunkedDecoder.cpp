#include "ChunkedDecoder.h"
#include "HexDigit.h"

#include <algorithm>
#include <cstring>

namespace calyra::service {
namespace {

// The size on a chunk's first line, or -1 when the line is not one.
std::int64_t chunkSize(const std::string& line) {
  std::int64_t size = 0;
  size_t i = 0;
  for (; i < line.size() && hexValue(line[i]) >= 0; ++i) {
    if (i == 15) // more than any body we take, and still no overflow
      return -1;
    size = size * 16 + hexValue(line[i]);
  }
  if (i == 0)
    return -1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
    ++i;
  return i == line.size() || line[i] == ';' ? size : -1;
}

} // namespace

void ChunkedDecoder::lineEnded() {
  if (!line_.empty() && line_.back() == '\r')
    line_.pop_back();
  switch (state_) {
  case State::Size: {
    const std::int64_t size = chunkSize(line_);
    if (size < 0)
      state_ = State::Malformed;
    else if (size == 0)
      state_ = State::Trailer;
    else
      state_ = State::Data, left_ = static_cast<std::uint64_t>(size);
    break;
  }
  case State::DataEnd:
    state_ = line_.empty() ? State::Size : State::Malformed;
    break;
  case State::Trailer:
    if (line_.empty())
      state_ = State::Done;
    break;
  default:
    break;
  }
  line_.clear();
}

size_t ChunkedDecoder::decode(const char*& in, const char* end, char* out, size_t room) {
  size_t written = 0;
  while (in < end && state_ != State::Done && state_ != State::Malformed) {
    if (state_ == State::Data) {
      if (written == room)
        break;
      const size_t n = static_cast<size_t>(
          std::min<std::uint64_t>({left_, static_cast<std::uint64_t>(end - in), room - written}));
      std::memcpy(out + written, in, n);
      in += n;
      written += n;
      left_ -= n;
      if (left_ == 0)
        state_ = State::DataEnd;
      continue;
    }
    const char c = *in++;
    if (state_ == State::Trailer && ++trailerBytes_ > maxTrailerBytes) {
      state_ = State::Malformed;
      break;
    }
    if (c == '\n') {
      lineEnded();
      continue;
    }
    if (line_.size() >= maxLineBytes) {
      state_ = State::Malformed;
      break;
    }
    line_ += c;
  }
  return written;
}

} // namespace calyra::service
