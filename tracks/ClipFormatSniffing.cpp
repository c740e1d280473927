#include "tracks/ClipDecoder.h"
#include "tracks/ClipLimits.h"
#include "tracks/MpegFrameHeader.h"

#include <vector>

namespace
{
std::vector<std::uint8_t> readBytes (const juce::File& file, juce::int64 offset, size_t count)
{
    std::vector<std::uint8_t> bytes;
    juce::FileInputStream stream (file);
    if (! stream.openedOk() || ! stream.setPosition (offset))
        return bytes;
    bytes.resize (count);
    const auto got = stream.read (bytes.data(), (int) count);
    bytes.resize ((size_t) juce::jmax (0, got));
    return bytes;
}

bool startsWith (const std::vector<std::uint8_t>& bytes, size_t at, const char* text)
{
    const auto length = std::strlen (text);
    return bytes.size() >= at + length && std::memcmp (bytes.data() + at, text, length) == 0;
}

// MPEG audio is found by its frames: after any ID3v2 tags, within the first
// 64 KiB, three frames that follow each other exactly.
bool looksLikeMpegAudio (const juce::File& file, juce::int64 tagBytes)
{
    constexpr size_t searchLimit = 65536;
    constexpr size_t longestFrame = 2881; // layer II at 384 kbit/s and 8 kHz would be longer, but is not valid
    const auto window = readBytes (file, tagBytes, searchLimit + 3 * longestFrame + 4);
    return findMpegFrameChain (window.data(), window.size(), searchLimit, 3) >= 0;
}
} // namespace

juce::String checkCompressedClaim (juce::int64 claimedFrames, juce::int64 fileBytes)
{
    if (claimedFrames > fileBytes * clipLimits::maxFramesPerCompressedByte)
        return "claims " + juce::String (claimedFrames) + " frames in " + juce::String (fileBytes) + " bytes";
    return {};
}

OpenedDecoder openClipDecoder (const juce::File& file)
{
    OpenedDecoder opened;
    if (! file.existsAsFile())
    {
        opened.error = "no such file";
        return opened;
    }

    // The first 64 KiB tell every format apart, ID3v2 tags included.
    const auto head = readBytes (file, 0, 65536);
    if (head.empty())
    {
        opened.error = file.getSize() == 0 ? "empty file" : "unreadable file";
        return opened;
    }

    const bool riff = (startsWith (head, 0, "RIFF") || startsWith (head, 0, "RF64") || startsWith (head, 0, "BW64")) && startsWith (head, 8, "WAVE");
    const bool aiff = startsWith (head, 0, "FORM") && (startsWith (head, 8, "AIFF") || startsWith (head, 8, "AIFC"));

    if (riff || aiff)
        opened.decoder = openPcmDecoder (file, opened.error);
    else if (startsWith (head, 0, "OggS"))
        opened.decoder = openVorbisDecoder (file, opened.error);
    else
    {
        // FLAC and MPEG audio may both follow ID3v2 tags.
        const auto tagBytes = (juce::int64) id3v2TagBytes (head.data(), head.size());
        const auto afterTags = readBytes (file, tagBytes, 4);

        if (startsWith (afterTags, 0, "fLaC"))
            opened.decoder = openFlacDecoder (file, opened.error);
        else if (looksLikeMpegAudio (file, tagBytes))
            opened.decoder = openMp3Decoder (file, opened.error);
        else
            opened.error = "not audio of a known format";
    }

    if (opened.error.isNotEmpty())
        opened.decoder.reset();
    else if (opened.decoder == nullptr)
        opened.error = "not audio of a known format";
    return opened;
}
