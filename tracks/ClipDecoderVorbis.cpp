#include "tracks/ClipDecoder.h"

#include <vorbis/vorbisfile.h>

namespace
{
class VorbisDecoder : public ClipDecoder
{
public:
    ~VorbisDecoder() override
    {
        if (isOpen)
            ov_clear (&file);
    }

    bool open (const juce::File& source, juce::String& whyNot)
    {
        if (ov_fopen (source.getFullPathName().toRawUTF8(), &file) != 0)
        {
            whyNot = "an Ogg file that is not Vorbis audio";
            return false;
        }
        isOpen = true;

        const auto* info = ov_info (&file, -1);
        if (info == nullptr)
        {
            whyNot = "an Ogg Vorbis stream without stream information";
            return false;
        }
        formatName = "Ogg Vorbis";
        sampleRate = (double) info->rate;
        channels = info->channels;
        const auto total = ov_pcm_total (&file, -1);
        claimedFrames = total > 0 ? (juce::int64) total : -1;
        claimIsExact = total > 0;
        whyNot = checkCompressedClaim (claimedFrames, source.getSize());
        return whyNot.isEmpty();
    }

    int read (float* const* destinations, int maxFrames) override
    {
        for (;;)
        {
            float** pcm = nullptr;
            int section = 0;
            const auto frames = ov_read_float (&file, &pcm, maxFrames, &section);
            if (frames == OV_HOLE)
                continue; // a gap in the pages: decoding goes on after it
            if (frames < 0)
            {
                error = "the Ogg Vorbis stream is broken (" + juce::String (frames) + ")";
                return -1;
            }
            if (frames == 0)
                return 0;

            const auto* info = ov_info (&file, section);
            if (info == nullptr || info->channels != channels || (double) info->rate != sampleRate)
            {
                error = "an Ogg Vorbis stream that changes its channels or rate";
                return -1;
            }
            for (int c = 0; c < channels; ++c)
                std::copy_n (pcm[c], frames, destinations[c]);
            return (int) frames;
        }
    }

private:
    OggVorbis_File file {};
    bool isOpen = false;
};
} // namespace

std::unique_ptr<ClipDecoder> openVorbisDecoder (const juce::File& file, juce::String& error)
{
    return openDecoderOf<VorbisDecoder> (file, error);
}
