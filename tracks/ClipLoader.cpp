#include "tracks/ReferenceClip.h"

#include "tracks/ClipDecoder.h"
#include "tracks/ClipFrames.h"
#include "tracks/ClipLimits.h"
#include "tracks/ClipRateConverter.h"

#include <cmath>
#include <limits>
#include <new>

namespace
{
constexpr int readFrames = 8192;

ClipLoad refuse (const juce::String& why)
{
    return { nullptr, why };
}

juce::String ceilingText (double targetRate)
{
    return "longer than two hours of stereo at " + juce::String (targetRate, 0) + " Hz";
}

ClipLoad decode (ClipDecoder& decoder, double targetRate)
{
    const double sourceRate = decoder.sampleRate;
    const int channels = decoder.channels;
    if (! (targetRate > 0.0))
        return refuse ("no target rate");
    if (! (sourceRate >= clipLimits::minSourceRate && sourceRate <= clipLimits::maxSourceRate))
        return refuse ("sample rate " + juce::String (sourceRate) + " Hz is outside 8 kHz to 768 kHz");
    if (channels < 1 || channels > clipLimits::maxChannels)
        return refuse (juce::String (channels) + " channels");

    // Frames the clip may hold at the target rate, and the same at the source rate.
    const auto ceiling = juce::jmin ((double) clipLimits::maxClipSamples (targetRate) / channels,
                                     (double) std::numeric_limits<int>::max());
    const bool convert = std::abs (sourceRate - targetRate) >= 1.0;
    const double ratio = convert ? sourceRate / targetRate : 1.0;
    const double sourceCeiling = ceiling * ratio;

    if (decoder.claimIsExact && decoder.claimedFrames == 0)
        return refuse ("no audio in the file");
    if ((double) decoder.claimedFrames > sourceCeiling)
        return refuse (ceilingText (targetRate));

    const int chunkFrames = (int) juce::jlimit (1024.0, 262144.0, targetRate); // about a second
    ClipFrames frames (channels, chunkFrames);
    std::unique_ptr<ClipRateConverter> converter;
    if (convert)
    {
        converter = std::make_unique<ClipRateConverter> (sourceRate, targetRate, channels);
        if (! converter->ok())
            return refuse (converter->error);
    }
    const ClipRateConverter::Sink keep = [&frames] (const float* const* output, int count) { frames.append (output, count); };

    juce::AudioBuffer<float> scratch (channels, readFrames);
    juce::int64 decoded = 0;
    for (;;)
    {
        const int got = decoder.read (scratch.getArrayOfWritePointers(), readFrames);
        if (got < 0)
            return refuse (decoder.error.isNotEmpty() ? decoder.error : juce::String ("a decoding error"));
        if (got == 0)
            break;
        decoded += got;
        if ((double) decoded > sourceCeiling)
            return refuse (ceilingText (targetRate));

        if (converter != nullptr)
            converter->push (scratch.getArrayOfReadPointers(), got, keep);
        else
            frames.append (scratch.getArrayOfReadPointers(), got);
    }

    if (decoded == 0)
        return refuse ("no audio in the file");
    if (decoder.claimIsExact && clipLimits::isTruncated (decoded, decoder.claimedFrames))
        return refuse ("ends after " + juce::String (decoded) + " of the " + juce::String (decoder.claimedFrames) + " frames it claims");

    int length = (int) decoded;
    if (converter != nullptr)
    {
        converter->finish (keep);
        if (converter->error.isNotEmpty())
            return refuse (converter->error);
        // As many frames as fit in the source's duration, but at least one.
        length = juce::jmax (1, (int) juce::jmin (std::floor ((double) decoded / ratio), ceiling));
    }

    BrevantProcessor::Clip::Ptr clip (new BrevantProcessor::Clip());
    clip->sampleRate = targetRate;
    frames.moveInto (clip->buffer, length);
    return { clip, {} };
}
} // namespace

ClipLoad decodeClip (ClipDecoder& decoder, double targetRate)
{
    try
    {
        return decode (decoder, targetRate);
    }
    catch (const std::bad_alloc&)
    {
        // A track that does not fit in memory is a failed decode like any other.
        return refuse ("out of memory");
    }
}

BrevantProcessor::Clip::Ptr makeClipFromReader (juce::AudioFormatReader& reader, double targetRate)
{
    auto decoder = makeReaderDecoder (reader);
    return decodeClip (*decoder, targetRate).clip;
}

ClipLoad loadClip (const juce::File& file, double targetRate)
{
    if (! (targetRate > 0.0))
        return refuse ("no target rate");
    try
    {
        auto opened = openClipDecoder (file);
        if (opened.decoder == nullptr)
            return refuse (opened.error);
        return decodeClip (*opened.decoder, targetRate);
    }
    catch (const std::bad_alloc&)
    {
        return refuse ("out of memory");
    }
}

BrevantProcessor::Clip::Ptr loadClipFromFile (const juce::File& file, double targetRate)
{
    return loadClip (file, targetRate).clip;
}
