#pragma once

#include <juce_core/juce_core.h>

// What a reference file may claim and what a clip may hold. Files are checked
// against these before anything is allocated, and decoding stops when the
// audio actually decoded passes them, so memory follows the real content and
// never a header's promise.
namespace clipLimits
{
// Source rates outside this range are refused: nothing real is recorded
// below 8 kHz, and 768 kHz is the highest rate any converter ships.
constexpr double minSourceRate = 8000.0;
constexpr double maxSourceRate = 768000.0;

// Up to 32 channels (beyond 7.1.4 with room to spare).
constexpr int maxChannels = 32;

// A clip holds at most two hours of stereo at the processor's rate: 2.76 GB of
// float samples at 48 kHz. Wider files get proportionally less time.
constexpr double maxStereoSeconds = 2.0 * 60.0 * 60.0;

inline juce::int64 maxClipSamples (double targetRate)
{
    return (juce::int64) (maxStereoSeconds * targetRate) * 2;
}

// Compressed formats: no real encoder gets more than a few hundred frames out
// of a byte (FLAC on digital silence at its largest block size reaches about
// 4000); a claim above this many frames per byte of file is a lie.
constexpr juce::int64 maxFramesPerCompressedByte = 8192;

// A stream that ends more than this short of the length it claimed is a
// truncated file, not an encoder's padding.
inline bool isTruncated (juce::int64 decodedFrames, juce::int64 claimedFrames)
{
    return claimedFrames > 0 && decodedFrames < claimedFrames - juce::jmax ((juce::int64) 8192, claimedFrames / 100);
}
} // namespace clipLimits
