#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// A file from disk chosen as the reference, as the page is told of it.
struct ReferencePick
{
    bool ok = false;
    juce::String reason;  // "", "cancel" or "toolarge"
    juce::String name;    // file name without its extension
    juce::String refUrl;  // "file://" + the full path, as the page announces it back
    double durationSec = 0.0;
};

// Files up to and including 500 MiB are accepted.
constexpr juce::int64 maxReferenceFileBytes = 524288000;

// What the dialog's choice means at once: "cancel" for anything that is not
// an existing file, "toolarge" above the limit, or, for an accepted file, a
// pick with ok set and its name and refUrl but no duration yet.
ReferencePick checkChosenReference (const juce::File& chosen);

// The length in seconds as the basic audio formats read it; 0 when none can.
// Blocks on file I/O: call it on a worker thread.
double probeReferenceDuration (const juce::File& file);

// The page call that hands a pick over; it does nothing on a page without the hook.
juce::String makeNativeReferenceScript (const ReferencePick& pick);
