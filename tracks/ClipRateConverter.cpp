#include "tracks/ClipRateConverter.h"

#include <soxr.h>

ClipRateConverter::ClipRateConverter (double inRate, double outRate, int numChannels) : channels (numChannels)
{
    // Very high quality: 28-bit precision, passband flat to 91.3 % of the lower
    // Nyquist frequency (20.1 kHz from 44.1 kHz), stopband beyond 170 dB down.
    // Linear phase keeps every frequency's timing, which the reference needs
    // to line up with the project; the pre-ring a transient would carry is
    // cut at the clip start, where real tracks are silent anyway.
    const auto quality = soxr_quality_spec (SOXR_VHQ, SOXR_LINEAR_PHASE);
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t failure = nullptr;
    auto* made = soxr_create (inRate, outRate, (unsigned) numChannels, &failure, &io, &quality, &runtime);
    if (failure != nullptr || made == nullptr)
    {
        error = juce::String ("the rate converter could not start: ") + (failure != nullptr ? failure : "unknown");
        if (made != nullptr)
            soxr_delete (made);
        return;
    }
    converter = made;
    output.allocate ((size_t) channels * outputFrames, false);
    outputPointers.allocate ((size_t) channels, false);
    for (int c = 0; c < channels; ++c)
        outputPointers[c] = output.get() + (size_t) c * outputFrames;
}

ClipRateConverter::~ClipRateConverter()
{
    if (converter != nullptr)
        soxr_delete (static_cast<soxr_t> (converter));
}

void ClipRateConverter::push (const float* const* input, int count, const Sink& sink)
{
    if (count > 0)
        run (input, count, sink);
}

void ClipRateConverter::finish (const Sink& sink)
{
    run (nullptr, 0, sink);
}

void ClipRateConverter::run (const float* const* input, int count, const Sink& sink)
{
    if (converter == nullptr)
        return;
    auto* soxr = static_cast<soxr_t> (converter);

    // Split-channel input is an array of channel pointers, moved along as
    // soxr takes frames; a null input asks it to flush.
    juce::HeapBlock<const float*> position ((size_t) channels);
    for (int c = 0; c < channels; ++c)
        position[c] = input != nullptr ? input[c] : nullptr;

    size_t remaining = (size_t) count;
    for (;;)
    {
        size_t taken = 0, made = 0;
        const auto failure = soxr_process (soxr, input != nullptr ? (soxr_in_t) position.get() : nullptr, remaining, &taken,
                                           (soxr_out_t) outputPointers.get(), (size_t) outputFrames, &made);
        if (failure != nullptr)
        {
            error = failure;
            return;
        }
        if (made > 0)
            sink (outputPointers.get(), (int) made);
        if (input != nullptr)
        {
            for (int c = 0; c < channels; ++c)
                position[c] += taken;
            remaining -= taken;
            if (remaining == 0 && made < (size_t) outputFrames)
                return;
        }
        else if (made == 0)
        {
            return;
        }
    }
}
