#include "tracks/MpegFrameHeader.h"

namespace
{
// kbit/s by [MPEG 1 or not][layer - 1][index]; index 0 (free format) and 15 are invalid.
constexpr int bitrates[2][3][16] = {
    { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
      { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 } },
    { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } }
};

constexpr int rates[3][3] = { { 44100, 48000, 32000 }, { 22050, 24000, 16000 }, { 11025, 12000, 8000 } };

bool sameStream (const MpegFrameHeader& a, const MpegFrameHeader& b)
{
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}
} // namespace

bool parseMpegFrameHeader (const std::uint8_t* bytes, MpegFrameHeader& header)
{
    if (bytes[0] != 0xff || (bytes[1] & 0xe0) != 0xe0)
        return false;

    const int versionBits = (bytes[1] >> 3) & 3;
    const int layerBits = (bytes[1] >> 1) & 3;
    const int bitrateIndex = bytes[2] >> 4;
    const int rateIndex = (bytes[2] >> 2) & 3;
    const int padding = (bytes[2] >> 1) & 1;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;

    header.version = versionBits == 3 ? 1 : (versionBits == 2 ? 2 : 25);
    header.layer = 4 - layerBits;
    const int family = header.version == 1 ? 0 : 1;
    header.sampleRate = rates[header.version == 1 ? 0 : (header.version == 2 ? 1 : 2)][rateIndex];
    const int bitsPerSecond = bitrates[family][header.layer - 1][bitrateIndex] * 1000;

    if (header.layer == 1)
        header.frameBytes = (12 * bitsPerSecond / header.sampleRate + padding) * 4;
    else if (header.layer == 3 && header.version != 1)
        header.frameBytes = 72 * bitsPerSecond / header.sampleRate + padding;
    else
        header.frameBytes = 144 * bitsPerSecond / header.sampleRate + padding;
    return header.frameBytes > 4;
}

std::ptrdiff_t findMpegFrameChain (const std::uint8_t* data, std::size_t size, std::size_t searchLimit, int chainLength)
{
    for (std::size_t start = 0; start < searchLimit && start + 4 <= size; ++start)
    {
        MpegFrameHeader first;
        if (! parseMpegFrameHeader (data + start, first))
            continue;

        std::size_t position = start + (std::size_t) first.frameBytes;
        int chained = 1;
        while (chained < chainLength && position + 4 <= size)
        {
            MpegFrameHeader next;
            if (! parseMpegFrameHeader (data + position, next) || ! sameStream (first, next))
                break;
            position += (std::size_t) next.frameBytes;
            ++chained;
        }
        if (chained == chainLength)
            return (std::ptrdiff_t) start;
    }
    return -1;
}

std::size_t id3v2TagBytes (const std::uint8_t* data, std::size_t size)
{
    std::size_t offset = 0;
    while (offset + 10 <= size && data[offset] == 'I' && data[offset + 1] == 'D' && data[offset + 2] == '3')
    {
        const auto* tag = data + offset;
        if ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80)
            break; // not a syncsafe size: not a tag
        const std::size_t body = ((std::size_t) tag[6] << 21) | ((std::size_t) tag[7] << 14) | ((std::size_t) tag[8] << 7) | tag[9];
        const bool footer = (tag[5] & 0x10) != 0;
        offset += 10 + body + (footer ? 10 : 0);
    }
    return offset;
}
