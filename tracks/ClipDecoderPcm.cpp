#include "tracks/ClipDecoder.h"

namespace
{
// Frames from a JUCE reader, front to back, never past the length it reports
// (JUCE's readers fill silence beyond the end of the data).
class ReaderDecoder : public ClipDecoder
{
public:
    ReaderDecoder (juce::AudioFormatReader& source, std::unique_ptr<juce::AudioFormatReader> owned)
        : reader (source), ownedReader (std::move (owned))
    {
        formatName = reader.getFormatName();
        sampleRate = reader.sampleRate;
        channels = (int) juce::jmin ((unsigned int) 1 << 20, reader.numChannels);
        claimedFrames = reader.lengthInSamples;
        claimIsExact = true;
    }

    int read (float* const* destinations, int maxFrames) override
    {
        const auto frames = (int) juce::jmin ((juce::int64) maxFrames, juce::jmax ((juce::int64) 0, claimedFrames - position));
        if (frames <= 0)
            return 0;
        if (! reader.read (destinations, channels, position, frames))
        {
            error = "read error at frame " + juce::String (position);
            return -1;
        }
        position += frames;
        return frames;
    }

private:
    juce::AudioFormatReader& reader;
    std::unique_ptr<juce::AudioFormatReader> ownedReader;
    juce::int64 position = 0;
};
} // namespace

std::unique_ptr<ClipDecoder> makeReaderDecoder (juce::AudioFormatReader& reader)
{
    return std::make_unique<ReaderDecoder> (reader, nullptr);
}

std::unique_ptr<ClipDecoder> openPcmDecoder (const juce::File& file, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "unreadable file";
        return nullptr;
    }
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
    {
        error = "a WAV or AIFF header that cannot be read";
        return nullptr;
    }

    // Uncompressed audio takes a fixed number of bytes a frame, so the length
    // a header claims must fit in the file that carries it.
    const auto bytesPerFrame = (juce::int64) juce::jmax (1u, reader->numChannels) * (juce::int64) juce::jmax (1u, (reader->bitsPerSample + 7) / 8);
    const auto fileBytes = file.getSize();
    if (reader->lengthInSamples > fileBytes / bytesPerFrame)
    {
        error = "claims " + juce::String (reader->lengthInSamples) + " frames of " + juce::String (bytesPerFrame)
              + " bytes in a file of " + juce::String (fileBytes) + " bytes";
        return nullptr;
    }

    auto& source = *reader;
    return std::make_unique<ReaderDecoder> (source, std::move (reader));
}
