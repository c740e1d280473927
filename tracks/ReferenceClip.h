#pragma once

#include "plugin/BrevantProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

// A whole decoded track held in memory, at the rate it was converted to. Never
// modified after it is made, so any thread holding a reference may read it.
struct BrevantProcessor::Clip : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<Clip>;

    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
};

// Decodes the whole file and converts it to targetRate. Returns null when the
// file is missing, unreadable, empty, of an unknown format, too long for a
// 32-bit sample count, or does not fit in memory. Blocks and allocates: call
// it on a worker thread.
BrevantProcessor::Clip::Ptr loadClipFromFile (const juce::File& file, double targetRate);

// The decode and conversion behind loadClipFromFile, from an open reader.
// A reader without a sample rate is taken to be at the target rate.
BrevantProcessor::Clip::Ptr makeClipFromReader (juce::AudioFormatReader& reader, double targetRate);
