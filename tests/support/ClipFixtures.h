#pragma once

#include "tracks/ReferenceClip.h"

// Every sample of a fixture clip tells where it came from (sign: channel,
// magnitude: index), so an output sample can be traced back to its source.
inline float clipSampleValue (int channel, int index)
{
    return (channel == 0 ? 1.0f : -1.0f) * (float) (index + 1) / 1048576.0f;
}

inline BrevantProcessor::ClipPtr makeClip (int channels, int length, double rate = 48000.0)
{
    BrevantProcessor::ClipPtr clip (new BrevantProcessor::Clip());
    clip->sampleRate = rate;
    clip->buffer.setSize (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            clip->buffer.setSample (c, i, clipSampleValue (c, i));
    return clip;
}
