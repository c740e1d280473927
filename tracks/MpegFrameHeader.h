#pragma once

#include <cstddef>
#include <cstdint>

// The four-byte header that starts every MPEG audio frame (layers I to III,
// MPEG 1, 2 and 2.5), enough of it to find where the next frame starts.
struct MpegFrameHeader
{
    int version = 0;    // 1, 2, or 25 for MPEG 2.5
    int layer = 0;      // 1, 2 or 3
    int sampleRate = 0; // Hz
    int frameBytes = 0; // whole frame, header included
};

// Parses a header at `bytes`; false when these four bytes are not one (no
// sync, reserved fields, free-format bitrate, which cannot be chained).
bool parseMpegFrameHeader (const std::uint8_t* bytes, MpegFrameHeader& header);

// The offset of the first frame in `data` that starts a chain of `chainLength`
// frames of the same version, layer and rate, each beginning where the one
// before ends; searches offsets below `searchLimit`. -1 when there is none.
// Random bytes practically never chain three frames; real MPEG audio always does.
std::ptrdiff_t findMpegFrameChain (const std::uint8_t* data, std::size_t size, std::size_t searchLimit, int chainLength);

// Bytes taken by the ID3v2 tags at the start of `data` (0 when there are none).
std::size_t id3v2TagBytes (const std::uint8_t* data, std::size_t size);
