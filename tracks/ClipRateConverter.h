#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Band-limited sample-rate conversion of a whole clip, streamed a block at a
// time through libsoxr's very-high-quality linear-phase filter. The filter's
// delay is taken out, so output frame n sits at input time n × inRate/outRate:
// the first output sample lines up with the first input sample and the clip's
// timing and stereo phase are those of the source.
class ClipRateConverter
{
public:
    using Sink = std::function<void (const float* const* frames, int count)>;

    ClipRateConverter (double inRate, double outRate, int channels);
    ~ClipRateConverter();

    ClipRateConverter (const ClipRateConverter&) = delete;
    ClipRateConverter& operator= (const ClipRateConverter&) = delete;

    bool ok() const { return converter != nullptr; }
    juce::String error;

    // Converts `count` input frames (one pointer a channel), handing what
    // comes out to the sink.
    void push (const float* const* input, int count, const Sink& sink);

    // Drains the filter's tail at the end of the input.
    void finish (const Sink& sink);

private:
    void run (const float* const* input, int count, const Sink& sink);

    void* converter = nullptr; // soxr_t
    int channels;
    juce::HeapBlock<float> output;
    juce::HeapBlock<float*> outputPointers;
    static constexpr int outputFrames = 16384;
};
