#pragma once

#include "plugin/BrevantProcessor.h"
#include "tracks/ReferenceClip.h"

// Pieces of the sessions the benchmarks and tools run.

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

// Every corrective stage on: both resonance cuts, six bells, the compressor
// working, width with mono-low, balance and trim.
inline void setEveryCorrectiveStage (BrevantProcessor& processor)
{
    for (int slot = 0; slot < 2; ++slot)
        processor.setResoCut (slot, true, 90.0f + 120.0f * (float) slot, 6.0f, 8.0f);
    for (int slot = 0; slot < 6; ++slot)
        processor.setBellCut (slot, true, 80.0f * (float) (slot + 1) * (float) (slot + 1), -3.0f, 1.5f);
    processor.setComp (true, -24.0f, 4.0f, 6.0f, 3.0f);
    processor.setWidth (true, 2.0f);
    processor.setMonoLow (true, 150.0f);
    processor.setBalance (true, -0.5f, 0.0f);
    processor.setTrim (true, 4.0f);
}
