#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// Decoded audio collected in one-second chunks as it arrives, so memory grows
// with what was decoded, never with what a header promised. Moved into one
// buffer at the end, each chunk freed as soon as it is copied.
class ClipFrames
{
public:
    ClipFrames (int numChannels, int framesPerChunk) : channels (numChannels), chunkFrames (framesPerChunk) {}

    void append (const float* const* source, int frames)
    {
        int done = 0;
        while (done < frames)
        {
            if (chunks.empty() || lastFill == chunkFrames)
            {
                chunks.push_back (std::make_unique<juce::AudioBuffer<float>> (channels, chunkFrames));
                lastFill = 0;
            }
            const int now = juce::jmin (frames - done, chunkFrames - lastFill);
            for (int c = 0; c < channels; ++c)
                chunks.back()->copyFrom (c, lastFill, source[c] + done, now);
            lastFill += now;
            done += now;
        }
        total += frames;
    }

    juce::int64 size() const { return total; }

    // The first `length` frames into `destination` (sized here), silence past
    // what was collected. Empties the collection.
    void moveInto (juce::AudioBuffer<float>& destination, int length)
    {
        destination.setSize (channels, length);
        int written = 0;
        for (auto& chunk : chunks)
        {
            const bool last = &chunk == &chunks.back();
            const int frames = juce::jmin (last ? lastFill : chunkFrames, length - written);
            for (int c = 0; c < channels && frames > 0; ++c)
                destination.copyFrom (c, written, *chunk, c, 0, frames);
            written += juce::jmax (0, frames);
            chunk.reset();
        }
        if (written < length)
            destination.clear (written, length - written);
        chunks.clear();
        total = 0;
    }

private:
    int channels;
    int chunkFrames;
    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> chunks;
    int lastFill = 0;
    juce::int64 total = 0;
};
