#include "tracks/ClipDecoder.h"

#include <mpg123.h>

#include <vector>

namespace
{
bool initialiseLibrary()
{
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

// MPEG audio through libmpg123, which is built for streams off the internet:
// it resynchronises on damage instead of trusting it. Output is float at the
// stream's own rate; encoder delay and padding are removed (gapless).
class Mp3Decoder : public ClipDecoder
{
public:
    ~Mp3Decoder() override
    {
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }

    bool open (const juce::File& file, juce::String& whyNot)
    {
        int status = MPG123_OK;
        if (! initialiseLibrary() || (handle = mpg123_new (nullptr, &status)) == nullptr)
        {
            whyNot = "the MP3 decoder could not start";
            return false;
        }
        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);

        // Float output at whatever rate and channel count the stream has.
        mpg123_format_none (handle);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates (&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        if (mpg123_open (handle, file.getFullPathName().toRawUTF8()) != MPG123_OK)
        {
            whyNot = "unreadable MP3 file";
            return false;
        }

        long rate = 0;
        int encoding = 0;
        if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32)
        {
            whyNot = "no MPEG audio frames could be decoded";
            return false;
        }
        formatName = "MP3";
        sampleRate = (double) rate;

        // libmpg123's length comes from the stream's info frame (exact, and a
        // stream that ends well short of it is truncated) or is estimated from
        // the file size (checked for sense only).
        const auto length = mpg123_length (handle);
        long accurate = 0;
        mpg123_getstate (handle, MPG123_ACCURATE, &accurate, nullptr);
        claimedFrames = length > 0 ? (juce::int64) length : -1;
        claimIsExact = length > 0 && accurate == 1;
        whyNot = checkCompressedClaim (claimedFrames, file.getSize());
        return whyNot.isEmpty();
    }

    int read (float* const* destinations, int maxFrames) override
    {
        interleaved.resize ((size_t) maxFrames * (size_t) channels);
        for (;;)
        {
            size_t bytes = 0;
            const auto status = mpg123_read (handle, reinterpret_cast<unsigned char*> (interleaved.data()),
                                             interleaved.size() * sizeof (float), &bytes);
            if (status == MPG123_NEW_FORMAT)
            {
                long rate = 0;
                int newChannels = 0, encoding = 0;
                mpg123_getformat (handle, &rate, &newChannels, &encoding);
                if ((double) rate != sampleRate || newChannels != channels || encoding != MPG123_ENC_FLOAT_32)
                {
                    error = "an MPEG stream that changes its rate or channels";
                    return -1;
                }
                if (bytes == 0)
                    continue;
            }
            else if (status != MPG123_OK && status != MPG123_DONE)
            {
                error = juce::String ("the MP3 decoder failed: ") + mpg123_plain_strerror (status);
                return -1;
            }

            const int frames = (int) (bytes / (sizeof (float) * (size_t) channels));
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < frames; ++i)
                    destinations[c][i] = interleaved[(size_t) i * (size_t) channels + (size_t) c];

            if (frames > 0 || status == MPG123_DONE)
                return frames;
        }
    }

private:
    mpg123_handle* handle = nullptr;
    std::vector<float> interleaved;
};
} // namespace

std::unique_ptr<ClipDecoder> openMp3Decoder (const juce::File& file, juce::String& error)
{
    return openDecoderOf<Mp3Decoder> (file, error);
}
