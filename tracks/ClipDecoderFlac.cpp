#include "tracks/ClipDecoder.h"

#include <FLAC/stream_decoder.h>

#include <vector>

namespace
{
// libFLAC decodes a frame at a time (at most 65535 samples a channel); the
// frames wait here until read() hands them out.
class FlacDecoder : public ClipDecoder
{
public:
    FlacDecoder() : decoder (FLAC__stream_decoder_new()) {}

    ~FlacDecoder() override
    {
        if (decoder != nullptr)
        {
            FLAC__stream_decoder_finish (decoder);
            FLAC__stream_decoder_delete (decoder);
        }
    }

    bool open (const juce::File& file, juce::String& whyNot)
    {
        if (decoder == nullptr)
        {
            whyNot = "out of memory";
            return false;
        }
        FLAC__stream_decoder_set_md5_checking (decoder, false);
        if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), &FlacDecoder::writeCallback,
                                            &FlacDecoder::metadataCallback, &FlacDecoder::errorCallback, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            whyNot = "unreadable FLAC file";
            return false;
        }
        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! sawStreamInfo)
        {
            whyNot = "a FLAC stream without stream information";
            return false;
        }

        formatName = "FLAC";
        if (bitsPerSample < 4 || bitsPerSample > 32)
        {
            whyNot = juce::String (bitsPerSample) + "-bit FLAC";
            return false;
        }
        pending.resize ((size_t) juce::jmax (1, channels));
        whyNot = checkCompressedClaim (claimedFrames, file.getSize());
        return whyNot.isEmpty();
    }

    int read (float* const* destinations, int maxFrames) override
    {
        while (available() == 0)
        {
            if (failure.isNotEmpty())
                break;
            const auto state = FLAC__stream_decoder_get_state (decoder);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
                return 0;
            if (state > FLAC__STREAM_DECODER_END_OF_STREAM || ! FLAC__stream_decoder_process_single (decoder))
            {
                failure = "the FLAC decoder stopped: " + juce::String (FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state (decoder)]);
                break;
            }
        }
        if (failure.isNotEmpty())
        {
            error = failure;
            return -1;
        }

        const int frames = juce::jmin (maxFrames, available());
        for (int c = 0; c < channels; ++c)
            std::copy_n (pending[(size_t) c].data() + readPosition, frames, destinations[c]);
        readPosition += (size_t) frames;
        return frames;
    }

private:
    int available() const { return (int) (pending[0].size() - readPosition); }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* client)
    {
        auto& self = *static_cast<FlacDecoder*> (client);
        // A stream that changes its shape midway is not one we can hold as one clip.
        if ((int) frame->header.channels != self.channels || (int) frame->header.bits_per_sample != self.bitsPerSample)
        {
            self.failure = "a FLAC frame of " + juce::String ((int) frame->header.channels) + " channels and "
                         + juce::String ((int) frame->header.bits_per_sample) + " bits in a stream of "
                         + juce::String (self.channels) + " and " + juce::String (self.bitsPerSample);
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        const auto frames = (size_t) frame->header.blocksize;
        const float scale = 1.0f / (float) ((juce::int64) 1 << (self.bitsPerSample - 1));
        for (int c = 0; c < self.channels; ++c)
        {
            auto& samples = self.pending[(size_t) c];
            samples.erase (samples.begin(), samples.begin() + (std::ptrdiff_t) self.readPosition);
            const auto start = samples.size();
            samples.resize (start + frames);
            for (size_t i = 0; i < frames; ++i)
                samples[start + i] = (float) buffer[c][i] * scale;
        }
        self.readPosition = 0;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
    {
        auto& self = *static_cast<FlacDecoder*> (client);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || self.sawStreamInfo)
            return;
        const auto& info = metadata->data.stream_info;
        self.sawStreamInfo = true;
        self.sampleRate = info.sample_rate;
        self.channels = (int) info.channels;
        self.bitsPerSample = (int) info.bits_per_sample;
        self.claimedFrames = info.total_samples > 0 ? (juce::int64) juce::jmin (info.total_samples, (FLAC__uint64) 1 << 62) : -1;
        self.claimIsExact = info.total_samples > 0;
    }

    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
    {
        // Lost sync and bad frames: libFLAC skips to the next good frame, and a
        // stream that loses much ends short of its length and is refused.
    }

    FLAC__StreamDecoder* decoder;
    bool sawStreamInfo = false;
    int bitsPerSample = 0;
    std::vector<std::vector<float>> pending;
    size_t readPosition = 0;
    juce::String failure;
};
} // namespace

std::unique_ptr<ClipDecoder> openFlacDecoder (const juce::File& file, juce::String& error)
{
    return openDecoderOf<FlacDecoder> (file, error);
}
