#pragma once

#include <juce_graphics/juce_graphics.h>

// Blocking downloads for worker threads. The status code is not examined:
// what counts is how much arrived.

// Copies the response into target and returns true when it holds more than
// 1024 bytes. The body is written to a private file beside target and renamed
// over it once complete, so target is only ever absent, an older whole file or
// this one (two jobs writing the same name never mix). No connection within
// 20 s, or no response at all, leaves target untouched and returns false.
bool downloadToFile (const juce::URL& url, const juce::File& target);

// The decoded image, or a null image when nothing arrived within 15 s of
// connecting, fewer than 64 bytes arrived, or they are not an image.
juce::Image downloadImage (const juce::URL& url);

// The size a download must exceed to count as a track file.
constexpr juce::int64 minimumDownloadBytes = 1024;
