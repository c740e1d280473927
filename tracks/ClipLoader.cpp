#include "tracks/ReferenceClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <new>

namespace
{
// Lagrange conversion of one channel, from source to clip length. The input
// length is given to the interpolator so that rounding at the very end can
// never read past the source.
void convertChannel (const float* source, int sourceLength, float* destination, int destinationLength, double ratio)
{
    juce::LagrangeInterpolator interpolator;
    interpolator.reset();
    interpolator.process (ratio, source, destination, destinationLength, sourceLength, 0);
}

} // namespace

BrevantProcessor::Clip::Ptr makeClipFromReader (juce::AudioFormatReader& reader, double targetRate)
{
    const auto frames = reader.lengthInSamples;
    if (frames <= 0 || frames > std::numeric_limits<int>::max())
        return nullptr;

    const int length = (int) frames;
    const int channels = std::max (1, (int) reader.numChannels);

    juce::AudioBuffer<float> decoded (channels, length);
    reader.read (&decoded, 0, length, 0, true, true);

    const double sourceRate = reader.sampleRate > 0.0 ? reader.sampleRate : targetRate;

    BrevantProcessor::Clip::Ptr clip (new BrevantProcessor::Clip());
    clip->sampleRate = targetRate;

    if (std::abs (sourceRate - targetRate) < 1.0)
    {
        clip->buffer = std::move (decoded);
        return clip;
    }

    const double ratio = sourceRate / targetRate;
    const double convertedLength = std::floor ((double) length / ratio);
    if (convertedLength > std::numeric_limits<int>::max())
        return nullptr;

    const int newLength = std::max (1, (int) convertedLength);
    clip->buffer.setSize (channels, newLength);
    clip->buffer.clear();
    for (int channel = 0; channel < channels; ++channel)
        convertChannel (decoded.getReadPointer (channel), length, clip->buffer.getWritePointer (channel), newLength, ratio);

    return clip;
}

BrevantProcessor::Clip::Ptr loadClipFromFile (const juce::File& file, double targetRate)
{
    if (! file.existsAsFile() || ! (targetRate > 0.0))
        return nullptr;

    try
    {
        // A manager of this call's own: decoding shares nothing between threads.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        // From the stream, not the file name: the content decides the format,
        // so a download named ".mp3" that holds WAV data still decodes.
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return nullptr;
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
        return reader != nullptr ? makeClipFromReader (*reader, targetRate) : nullptr;
    }
    catch (const std::bad_alloc&)
    {
        // A track that does not fit in memory is a failed decode like any other.
        return nullptr;
    }
}
