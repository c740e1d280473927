#pragma once

#include "tracks/ReferenceClip.h"
#include "tracks/TrackRequest.h"

#include <functional>

// Stage of the last arming of the reference clip, as the page is shown it.
enum class ArmStage : int
{
    idle = 0,              // nothing armed by this window yet
    arming = 1,            // a job runs
    armed = 2,             // decoded from the first source and installed
    armedFromFallback = 3, // the first source failed; the MP3 fallback served
    fetchFailed = 4,       // no source gave more than 1024 bytes
    decodeFailed = 5,      // something arrived (or the file is local) but would not decode
    noRoom = 6             // decoded, but the references held would pass the memory ceiling
};

// One arming from the service: the first source, the MP3 fallback (only when
// the page named no url of its own) and the file the download goes to.
struct ServiceArmJob
{
    TrackRequest primary; // a refused page url is logged and nothing is requested
    juce::URL fallback;   // empty: no fallback
    juce::File clipFile;
    double targetRate = 44100.0;
};

struct ArmResult
{
    BrevantProcessor::Clip::Ptr clip;
    ArmStage stage = ArmStage::idle;
    juce::String reason; // "fetch", "decode" or empty when a clip was made
    juce::String detail; // a local file's decode failure, in words
};

using ArmLog = std::function<void (const juce::String&)>;

// Downloads and decodes on the calling (worker) thread, logging each source
// tried and the result. Each job downloads into a private file beside
// clipFile and deletes it before returning, so nothing it decodes can be
// another job's, and nothing is left in the folder whatever becomes of the
// result.
ArmResult runServiceArming (const ServiceArmJob& job, const ArmLog& log);

// A file of the user's own, decoded where it lies; it is never deleted.
ArmResult runLocalArming (const juce::File& file, double targetRate);

// "arm start: Title - Artist", with " (no fallback)" when the page named its own url.
juce::String armStartLogLine (const juce::String& title, const juce::String& artist, bool hasFallback);
