#include "plugin/BrevantProcessor.h"
#include "standalone/MixPlayer.h"
#include "standalone/StandaloneAudio.h"
#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A mix whose every sample is distinct: channel c, sample i holds c + i / 2^20.
ReferenceClip::Ptr rampClip (int channels, int length, double rate)
{
    ReferenceClip::Ptr clip (new ReferenceClip());
    clip->sampleRate = rate;
    clip->buffer.setSize (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            clip->buffer.setSample (c, i, (float) c + (float) i / 1048576.0f);
    return clip;
}

float expected (const ReferenceClip& clip, int channel, int64_t index)
{
    const int c = std::min (channel, clip.buffer.getNumChannels() - 1);
    return clip.buffer.getSample (c, (int) (index % clip.buffer.getNumSamples()));
}

// Renders total samples in blocks of blockSize.
std::vector<std::vector<float>> renderMix (MixPlayer& mix, int total, int blockSize)
{
    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) total, -9.0f));
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        mix.render (out[0].data() + start, out[1].data() + start, n);
    }
    return out;
}
} // namespace

TEST (MixPlayer, PlaysTheMixSampleForSampleAndLoopsAtItsEnd)
{
    for (const int channels : { 1, 2 })
    {
        MixPlayer mix;
        const auto clip = rampClip (channels, 1000, 48000.0);
        mix.setClip (clip);
        mix.setPlaying (true);
        const auto out = renderMix (mix, 2500, 300);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2500; ++i)
                ASSERT_EQ (out[(size_t) c][(size_t) i], expected (*clip, c, i)) << channels << " channels, channel " << c << " sample " << i;
        EXPECT_NEAR (mix.positionSeconds(), 500.0 / 48000.0, 1e-12);
    }
}

TEST (MixPlayer, StoppedOrEmptyIsSilenceAndThePlayHeadSaysWhere)
{
    MixPlayer mix;
    std::vector<float> left (64, 1.0f), right (64, 1.0f);
    mix.setPlaying (true); // nothing to play: stays stopped
    EXPECT_FALSE (mix.isPlaying());
    mix.render (left.data(), right.data(), 64);
    EXPECT_EQ (left, std::vector<float> (64, 0.0f));

    const auto clip = rampClip (2, 1000, 44100.0);
    mix.setClip (clip);
    mix.seekSeconds (100.0 / 44100.0);
    mix.render (left.data(), right.data(), 64); // stopped: silent, not moving
    EXPECT_EQ (right, std::vector<float> (64, 0.0f));
    auto head = mix.getPosition();
    ASSERT_TRUE (head.hasValue());
    EXPECT_FALSE (head->getIsPlaying());
    EXPECT_EQ (head->getTimeInSamples().orFallback (-1), 100);
    EXPECT_FALSE (head->getBpm().hasValue()); // a mix file has no tempo

    mix.setPlaying (true);
    mix.render (left.data(), right.data(), 64);
    head = mix.getPosition();
    EXPECT_TRUE (head->getIsPlaying());
    EXPECT_EQ (head->getTimeInSamples().orFallback (-1), 100); // the block's first sample
    EXPECT_EQ (left[0], expected (*clip, 0, 100));

    mix.seekSeconds (1.0e9); // past the end: the last sample
    mix.render (left.data(), right.data(), 2);
    EXPECT_EQ (left[0], expected (*clip, 0, 999));
    EXPECT_EQ (left[1], expected (*clip, 0, 0));

    // A new clip at another rate takes over at the same second.
    mix.seekSeconds (0.01);
    mix.setClip (rampClip (2, 4000, 96000.0));
    EXPECT_NEAR (mix.positionSeconds(), 0.01, 1e-9);
    mix.setClip (nullptr);
    EXPECT_FALSE (mix.isPlaying());
}

namespace
{
struct Rig
{
    explicit Rig (int blockSize, double rate = 48000.0)
    {
        mix.setClip (clip);
        audio.prepare (rate, blockSize);
    }

    // One device callback with the given channel counts; returns the outputs.
    std::vector<std::vector<float>> callback (int numInputs, int numOutputs, int numSamples, float inputValue = 0.5f)
    {
        std::vector<std::vector<float>> ins ((size_t) numInputs, std::vector<float> ((size_t) numSamples, inputValue));
        std::vector<std::vector<float>> outs ((size_t) numOutputs, std::vector<float> ((size_t) numSamples, -9.0f));
        std::vector<const float*> inPtrs;
        std::vector<float*> outPtrs;
        for (auto& v : ins)
            inPtrs.push_back (v.data());
        for (auto& v : outs)
            outPtrs.push_back (v.data());
        audio.audioDeviceIOCallbackWithContext (inPtrs.data(), numInputs, outPtrs.data(), numOutputs, numSamples, {});
        return outs;
    }

    BrevantProcessor processor;
    MixPlayer mix;
    StandaloneAudio audio { processor, mix };
    ReferenceClip::Ptr clip = rampClip (2, 70000, 48000.0);
};
} // namespace

// With nothing set the processor passes the project through bit for bit, so
// the device's outputs are the mix file's samples exactly, whatever the
// device's channels and however long its blocks (longer than the working
// buffer too).
TEST (StandaloneAudio, TheMixReachesTheOutputsSampleForSample)
{
    struct Case
    {
        int outputs, blockSize, samples;
    };
    for (const auto& c : { Case { 2, 512, 512 }, Case { 1, 256, 256 }, Case { 4, 128, 128 }, Case { 2, 64, 40000 } })
    {
        Rig rig (c.blockSize);
        rig.mix.setPlaying (true);
        const auto out = rig.callback (0, c.outputs, c.samples);
        for (int ch = 0; ch < c.outputs; ++ch)
            for (int i = 0; i < c.samples; ++i)
                ASSERT_EQ (out[(size_t) ch][(size_t) i], ch < 2 ? expected (*rig.clip, ch, i) : 0.0f)
                    << c.outputs << " outputs, block " << c.samples << ", channel " << ch << " sample " << i;
    }
}

TEST (StandaloneAudio, TheDeviceInputWhenChosenAndTheMixAsTheHostTransport)
{
    Rig rig (256);
    rig.audio.setInput (StandaloneAudio::Input::audioInput);
    rig.mix.setPlaying (true);
    auto out = rig.callback (1, 2, 256, 0.25f); // a mono input feeds both sides
    EXPECT_EQ (out[0], std::vector<float> (256, 0.25f));
    EXPECT_EQ (out[1], std::vector<float> (256, 0.25f));
    EXPECT_TRUE (rig.processor.getHostGrid().isPlaying);
    EXPECT_NEAR (rig.mix.positionSeconds(), 256.0 / 48000.0, 1e-12); // the transport moves on

    out = rig.callback (0, 2, 256); // chosen but absent: silence, not the mix
    EXPECT_EQ (out[0], std::vector<float> (256, 0.0f));

    rig.mix.setPlaying (false);
    rig.callback (0, 2, 256);
    EXPECT_FALSE (rig.processor.getHostGrid().isPlaying);
}

TEST (StandaloneAudio, TheDeviceCallbackAllocatesNothing)
{
    Rig rig (512);
    rig.mix.setPlaying (true);
    std::vector<std::vector<float>> outs (2, std::vector<float> (512));
    std::vector<float*> outPtrs { outs[0].data(), outs[1].data() };
    rig.audio.audioDeviceIOCallbackWithContext (nullptr, 0, outPtrs.data(), 2, 512, {}); // warm up
    ScopedAllocationCount count;
    for (int i = 0; i < 64; ++i)
    {
        if (i == 20)
            rig.mix.seekSeconds (0.5);
        if (i == 40)
            rig.audio.setInput (StandaloneAudio::Input::audioInput);
        rig.audio.audioDeviceIOCallbackWithContext (nullptr, 0, outPtrs.data(), 2, 512, {});
    }
    EXPECT_EQ (count.allocations(), 0);
}
