// The processor's loudness to the broadcast standard: both sources measured as
// they sound, read by the editor's snapshot, reset with the other meters, and
// level matching on it leaves the two equally loud by an independent meter's
// reading (libebur128) of what the listener hears.
#include "editor/LevelMatchLearner.h"
#include "tests/support/ProcessorHarness.h"
#include "tracks/ReferenceClip.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 480;
constexpr int tickSamples = 2880; // 60 ms, one editor tick

// Stereo noise: left and right independent (wide) or the same (mono), white
// or through a one-pole low-pass, at the given RMS.
juce::AudioBuffer<float> noise (int length, bool wide, double lowPassHz, float rms, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> audio (2, length);
    const double a = lowPassHz > 0.0 ? std::exp (-2.0 * juce::MathConstants<double>::pi * lowPassHz / fs) : 0.0;
    for (int c = 0; c < 2; ++c)
    {
        double state = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double white = random.nextFloat() * 2.0 - 1.0;
            state = a * state + (1.0 - a) * white;
            audio.setSample (c, i, (float) state);
        }
        if (! wide)
        {
            audio.copyFrom (1, 0, audio, 0, 0, length);
            break;
        }
    }
    for (int c = 0; c < 2; ++c)
    {
        const float now = audio.getRMSLevel (c, 0, length);
        audio.applyGain (c, 0, length, rms / now);
    }
    return audio;
}

BrevantProcessor::ClipPtr clipOf (const juce::AudioBuffer<float>& audio)
{
    BrevantProcessor::ClipPtr clip (new BrevantProcessor::Clip());
    clip->sampleRate = fs;
    clip->buffer.makeCopyOf (audio);
    return clip;
}

// Runs the project through the processor block by block; returns the output.
juce::AudioBuffer<float> run (BrevantProcessor& p, const juce::AudioBuffer<float>& project, int from, int length)
{
    juce::AudioBuffer<float> out (2, length);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int done = 0; done < length; done += blockSize)
    {
        const int n = std::min (blockSize, length - done);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                view.setSample (c, i, project.getSample (c, (from + done + i) % project.getNumSamples()));
        p.processBlock (view, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, done, view, c, 0, n);
    }
    return out;
}

double integratedByLibebur128 (const juce::AudioBuffer<float>& audio)
{
    ebur128_state* state = ebur128_init (2, (unsigned long) fs, EBUR128_MODE_I);
    std::vector<float> interleaved ((size_t) audio.getNumSamples() * 2);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[(size_t) i * 2 + (size_t) c] = audio.getSample (c, i);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) audio.getNumSamples());
    double loudness = 0.0;
    ebur128_loudness_global (state, &loudness);
    ebur128_destroy (&state);
    return loudness;
}

AnalysisSnapshot snapshotOf (BrevantProcessor& p)
{
    AnalysisSnapshot s;
    EXPECT_TRUE (p.getAnalysis (s));
    return s;
}
} // namespace

TEST (StandardLoudness, BothSourcesAsTheySoundUntilAReset)
{
    ProcessorHarness host;
    host.prepare (fs, blockSize);
    auto& p = *host.processor;
    p.setAnalyzer (true);

    // A 1 kHz tone at -23 dBFS in both channels reads -23 LUFS; the reference
    // plays the same tone 10 dB lower.
    juce::AudioBuffer<float> tone (2, 10 * (int) fs);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (c, i, (float) (std::pow (10.0, -23.0 / 20.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / fs)));
    auto quieter = tone;
    quieter.applyGain (std::pow (10.0f, -0.5f));
    p.setReferenceClip (clipOf (quieter));
    p.play (0.0, 0.0, 0.0, true, 1.0f);

    for (int tick = 0; tick < 150; ++tick) // 9 s, read every tick as the editor does
    {
        run (p, tone, tick * tickSamples, tickSamples);
        snapshotOf (p);
    }
    const auto s = snapshotOf (p);
    for (const auto& [name, measured, expected] : { std::tuple { "project", s.projStandard, -23.0f }, { "reference", s.refStandard, -33.0f } })
    {
        EXPECT_NEAR (measured.momentary, expected, 0.1f) << name;
        EXPECT_NEAR (measured.shortTerm, expected, 0.1f) << name;
        EXPECT_NEAR (measured.integrated, expected, 0.1f) << name;
        EXPECT_NEAR (measured.range, 0.0f, 0.1f) << name;
        EXPECT_NEAR (measured.truePeakMax, expected, 0.1f) << name; // a sine at -23 dBFS peaks at -23 dBTP, reading -23 LUFS
    }
    // The quick K-weighted level of the mono mix is kept as it was: not the standard's.
    EXPECT_GT (std::abs (s.projLufs - s.projStandard.integrated), 1.0f);

    p.resetMeters();
    const auto afterReset = snapshotOf (p);
    EXPECT_EQ (afterReset.projStandard.integrated, -100.0f);
    EXPECT_EQ (afterReset.refStandard.truePeakMax, -140.0f);
    run (p, tone, 0, 2 * (int) fs);
    EXPECT_NEAR (snapshotOf (p).projStandard.integrated, -23.0f, 0.1f) << "measuring again after the reset";
}

TEST (StandardLoudness, MatchingOnItLeavesBothEquallyLoudToAnIndependentMeter)
{
    // Different loudness, width and balance of low and high: a louder, mono,
    // dark reference against a wide, bright project. Matching by RMS or the
    // quick mono level would leave them audibly apart.
    const auto project = noise (12 * (int) fs, true, 0.0, 0.05f, 1);
    const auto reference = noise (12 * (int) fs, false, 400.0, 0.2f, 2);

    const struct
    {
        int metric;
        double tolerance;
    } cases[] = { { levelMatchStandard, 0.2 } };
    for (const auto& c : cases)
    {
        ProcessorHarness host;
        host.prepare (fs, blockSize);
        auto& p = *host.processor;
        p.setAnalyzer (true);
        p.setReferenceClip (clipOf (reference));
        p.play (0.0, 0.0, 0.0, true, 1.0f);

        LevelMatchLearner learner;
        learner.mode = levelMatchAlways;
        learner.metric = c.metric;
        LevelMatchGains gains;
        bool learned = false;
        int position = 0;
        for (int tick = 0; tick < 400 && ! learned; ++tick, position += tickSamples)
        {
            run (p, project, position, tickSamples);
            learned = tick > 60 && learner.update (snapshotOf (p), false, gains); // short-term windows filled first
        }
        ASSERT_TRUE (learned);
        p.setLevelMatchGains (gains.refGain, gains.projGain, gains.enabled, gains.soloOnly);

        // What the listener hears of each, after the gain has settled.
        p.setMonitor (false);
        run (p, project, position, (int) fs / 2);
        const auto heardReference = run (p, project, position, 8 * (int) fs);
        p.setMonitor (true);
        run (p, project, position, (int) fs / 2);
        const auto heardProject = run (p, project, position, 8 * (int) fs);

        const double difference = integratedByLibebur128 (heardReference) - integratedByLibebur128 (heardProject);
        EXPECT_NEAR (difference, 0.0, c.tolerance) << "metric " << c.metric;
    }
}
