#pragma once

#include "plugin/BrevantProcessor.h"
#include "tracks/ReferenceClip.h"

// A stereo reference clip of uniform noise (seed 3) for the benchmarks and
// tools: sample i of each channel is (noise - 0.5) * level (i).
template <typename Level>
BrevantProcessor::ClipPtr noiseClip (double rate, int seconds, Level level)
{
    BrevantProcessor::ClipPtr clip (new BrevantProcessor::Clip());
    clip->sampleRate = rate;
    clip->buffer.setSize (2, (int) rate * seconds);
    juce::Random noise (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < clip->buffer.getNumSamples(); ++i)
            clip->buffer.setSample (c, i, (noise.nextFloat() - 0.5f) * level (i));
    return clip;
}
