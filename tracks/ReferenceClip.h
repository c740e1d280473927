#pragma once

#include "plugin/BrevantProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

class ClipDecoder;

// A whole decoded track held in memory, at the rate it was converted to. Never
// modified after it is made, so any thread holding a reference may read it.
// The processor calls it BrevantProcessor::Clip.
struct ReferenceClip : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<ReferenceClip>;

    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
};

// A clip, or the reason there is none ("not audio of a known format",
// "claims ... frames in ... bytes", ...), for the arming log.
struct ClipLoad
{
    BrevantProcessor::Clip::Ptr clip;
    juce::String error;
};

// Decodes the whole file and converts it to targetRate with a band-limited
// converter (clips at the target rate are the file's samples exactly). The
// format is recognised from the content, not the name. Refuses files that are
// missing, empty, not audio, broken or truncated, that claim more than their
// size can hold, whose rate is outside 8 kHz to 768 kHz, or that would exceed
// two hours of stereo at the target rate. Blocks and allocates: call it on a
// worker thread.
ClipLoad loadClip (const juce::File& file, double targetRate);

// loadClip without the reason.
BrevantProcessor::Clip::Ptr loadClipFromFile (const juce::File& file, double targetRate);

// The decode, checks and conversion behind loadClip, from an open decoder.
ClipLoad decodeClip (ClipDecoder& decoder, double targetRate);

// The same from a JUCE reader (its length is taken as exact).
BrevantProcessor::Clip::Ptr makeClipFromReader (juce::AudioFormatReader& reader, double targetRate);
