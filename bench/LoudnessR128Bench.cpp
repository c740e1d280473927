// Cost of the standard loudness measurement of one stereo source at 48 kHz in
// 512-sample blocks, side by side with libebur128 on the same frames: the
// loudness alone (K-weighting and the 100 ms hand-over on the audio thread,
// plus the message thread's integration), the true-peak maximum alone, and
// both. The summary after the table gives each per stereo sample frame and as
// a multiple of real time.

#include "dsp/LoudnessR128.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocks = 64; // a few different blocks, cycled

struct Frames
{
    Frames()
    {
        juce::Random random (29);
        const size_t n = (size_t) blockSize * blocks;
        left.resize (n);
        right.resize (n);
        interleaved.resize (2 * n);
        for (size_t i = 0; i < n; ++i)
        {
            left[i] = 0.3f * std::sin (0.05f * (float) i) + 0.1f * (random.nextFloat() - 0.5f);
            right[i] = 0.3f * std::sin (0.07f * (float) i) + 0.1f * (random.nextFloat() - 0.5f);
            interleaved[2 * i] = left[i];
            interleaved[2 * i + 1] = right[i];
        }
    }
    const float* l (int b) const { return left.data() + (size_t) b * blockSize; }
    const float* r (int b) const { return right.data() + (size_t) b * blockSize; }
    const float* lr (int b) const { return interleaved.data() + (size_t) b * blockSize * 2; }

    std::vector<float> left, right, interleaved;
};

void perFrame (benchmark::State& state)
{
    reportFrames (state, blockSize, rate);
}

enum Part
{
    loudnessAudioSide, // K-weighting and sub-blocks only
    loudness,          // the same and the message side's integration
    truePeak,
    both
};

void calyra (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals; // as in the block callback
    const auto part = (Part) state.range (0);
    const Frames in;
    auto feed = std::make_unique<LoudnessR128Feed>();
    feed->prepare (rate);
    LoudnessR128 meter;
    LoudnessSubBlock dropped;
    int b = 0;
    for (auto _ : state)
    {
        if (part == loudness || part == loudnessAudioSide)
            feed->accumulateLoudness (in.l (b), in.r (b), blockSize, true);
        else if (part == truePeak)
            feed->holdTruePeak (in.l (b), in.r (b), blockSize, true);
        else
            feed->process (in.l (b), in.r (b), blockSize, 2);
        // The message thread's share: every block here, though it runs once a
        // tick (60 ms) in the plug-in.
        if (part == loudness || part == both)
            meter.update (*feed);
        else
            feed->ring.pop (dropped); // keeps the ring from filling
        b = (b + 1) % blocks;
    }
    benchmark::DoNotOptimize (meter.integratedLufs());
    perFrame (state);
}

void libebur128 (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const int mode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_M | EBUR128_MODE_S
                     | (state.range (0) != 0 ? EBUR128_MODE_TRUE_PEAK : 0);
    const Frames in;
    ebur128_state* st = ebur128_init (2, (unsigned long) rate, mode);
    int b = 0;
    for (auto _ : state)
    {
        ebur128_add_frames_float (st, in.lr (b), blockSize);
        b = (b + 1) % blocks;
    }
    double integrated = 0.0;
    ebur128_loudness_global (st, &integrated);
    benchmark::DoNotOptimize (integrated);
    ebur128_destroy (&st);
    perFrame (state);
}
} // namespace

BENCHMARK (calyra)->ArgName ("part")->Arg (loudnessAudioSide)->Arg (loudness)->Arg (truePeak)->Arg (both);
BENCHMARK (libebur128)->ArgName ("truePeak")->Arg (0)->Arg (1);
