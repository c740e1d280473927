#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// One audio file opened for decoding, read front to back as float frames.
// Decoders never allocate for what a header claims: they hand out what they
// have actually decoded.
class ClipDecoder
{
public:
    virtual ~ClipDecoder() = default;

    // Fills up to maxFrames frames into each of `channels` destinations.
    // Returns the frames written, 0 at the end of the audio, or -1 with
    // `error` set when the stream turns out to be broken.
    virtual int read (float* const* destinations, int maxFrames) = 0;

    juce::String formatName;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 claimedFrames = -1; // what the file says it holds; -1 when it does not say
    bool claimIsExact = false;      // the claim is the length itself, not an estimate
    juce::String error;
};

struct OpenedDecoder
{
    std::unique_ptr<ClipDecoder> decoder;
    juce::String error; // why no decoder could be opened
};

// Recognises the format from the file's content (never its name) and opens
// the decoder made for it: WAV and AIFF through JUCE's readers, FLAC through
// libFLAC, Ogg Vorbis through libvorbisfile, MP3 through libmpg123. Checks
// what the file claims against its size before anything is decoded.
OpenedDecoder openClipDecoder (const juce::File& file);

// The decoders behind openClipDecoder, each given a file that looks like its
// format. They return null with `error` set when the file is not usable.
std::unique_ptr<ClipDecoder> openPcmDecoder (const juce::File& file, juce::String& error);
std::unique_ptr<ClipDecoder> openFlacDecoder (const juce::File& file, juce::String& error);
std::unique_ptr<ClipDecoder> openVorbisDecoder (const juce::File& file, juce::String& error);
std::unique_ptr<ClipDecoder> openMp3Decoder (const juce::File& file, juce::String& error);

// A decoder over a JUCE reader the caller owns (its claim is taken as exact).
std::unique_ptr<ClipDecoder> makeReaderDecoder (juce::AudioFormatReader& reader);

// Makes a decoder of type D and opens the file with its open (file, error).
template <typename D>
std::unique_ptr<ClipDecoder> openDecoderOf (const juce::File& file, juce::String& error)
{
    auto decoder = std::make_unique<D>();
    if (! decoder->open (file, error))
        return nullptr;
    return decoder;
}

// "claims N frames in M bytes" when a compressed stream's claimed length is
// impossible for its size, empty otherwise.
juce::String checkCompressedClaim (juce::int64 claimedFrames, juce::int64 fileBytes);
