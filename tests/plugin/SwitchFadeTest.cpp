// Changes reach the output through a 10 ms crossfade instead of a click: the
// monitored source, the host's bypass and the solo band. The largest step
// from one sample to the next at a change is no larger than the signals' own
// steepest step; outside the fades every sample is exactly what it was.
#include "dsp/Crossfade.h"
#include "tests/support/ProcessorHarness.h"
#include "tracks/ReferenceClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr double fs = 48000.0;
constexpr int fadeLength = 480; // 10 ms at 48 kHz

float projectSample (int channel, int i)
{
    return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * i / fs + channel);
}

float referenceSample (int channel, int i)
{
    return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / fs + 0.5 * channel);
}

BrevantProcessor::ClipPtr referenceClip (int length)
{
    BrevantProcessor::ClipPtr clip (new BrevantProcessor::Clip());
    clip->sampleRate = fs;
    clip->buffer.setSize (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            clip->buffer.setSample (c, i, referenceSample (c, i));
    return clip;
}

// Runs `total` samples of the project tone through the processor in blocks of
// `block`; before each block, change (sample index) may switch something.
// Blocks at or after a bypass sample run bypassed. Returns the output.
juce::AudioBuffer<float> run (BrevantProcessor& p, int total, int block, const std::function<void (int)>& change,
                              const std::function<bool (int)>& bypassAt = {})
{
    juce::AudioBuffer<float> out (2, total);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int done = 0; done < total; done += block)
    {
        change (done);
        const int n = std::min (block, total - done);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                view.setSample (c, i, projectSample (c, done + i));
        if (bypassAt && bypassAt (done))
            p.processBlockBypassed (view, midi);
        else
            p.processBlock (view, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, done, view, c, 0, n);
    }
    return out;
}

float largestStep (const juce::AudioBuffer<float>& audio, int from, int to)
{
    float largest = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = std::max (1, from); i < std::min (to, audio.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (audio.getSample (c, i) - audio.getSample (c, i - 1)));
    return largest;
}

// The steepest step of either tone, as the signals have it themselves, with
// the tenth more a fade's own gain change may add to it (a switch without a
// fade jumps by up to fifteen times this).
const float ownStep = (float) (0.5 * 2.0 * juce::MathConstants<double>::pi * 1000.0 / fs) * 1.1f;
} // namespace

TEST (Crossfade, EqualPowerAndEqualGainOverExactlyItsLengthWhateverTheBlocks)
{
    for (const bool equalPower : { true, false })
        for (const int block : { 1, 7, 480, 4096 })
        {
            Crossfade fade;
            prepareCrossfade (fade, fs, 0.010, equalPower);
            ASSERT_EQ (fade.length, fadeLength);
            fade.begin();
            std::vector<float> from (5000, 1.0f), to (5000, 1.0f), out (5000, -9.0f);
            for (int done = 0; done < 5000; done += block)
            {
                const int n = std::min (block, 5000 - done);
                mixChannel (fade, from.data() + done, to.data() + done, out.data() + done, n);
                advance (fade, n);
            }
            EXPECT_FALSE (fade.active());
            for (int i = 0; i < fadeLength; ++i)
            {
                const double t = (i + 0.5) / fadeLength;
                const double expected = equalPower ? std::cos (t * juce::MathConstants<double>::halfPi) + std::sin (t * juce::MathConstants<double>::halfPi) : 1.0;
                ASSERT_NEAR (out[(size_t) i], expected, 1e-6) << "sample " << i << " block " << block;
            }
            EXPECT_EQ (out[fadeLength], -9.0f) << "after the fade the output is left as it is";
        }

    // Turning back half way starts from where the fade stands.
    Crossfade fade;
    prepareCrossfade (fade, fs, 0.010, false);
    fade.begin();
    advance (fade, 100);
    fade.restart();
    EXPECT_EQ (fade.position, fadeLength - 100);
}

TEST (SwitchFade, MonitorSwitchesFadeAndTheSourcesStayExactOutside)
{
    for (const int block : { 64, 512 })
    {
        ProcessorHarness host;
        host.prepare (fs, block);
        auto& p = *host.processor;
        p.setReferenceClip (referenceClip (10 * (int) fs));
        p.play (0.0, 0.0, 0.0, false, 1.0f);
        p.setMonitor (true);

        // Six switches, at block starts of any phase.
        const std::vector<int> switches { 4800, 11200, 17600, 30080, 35200, 52160 };
        const auto out = run (p, 60000, block, [&] (int at)
        {
            for (size_t k = 0; k < switches.size(); ++k)
                if (at <= switches[k] && switches[k] < at + block)
                    p.setMonitor (k % 2 == 1);
        });

        for (size_t k = 0; k < switches.size(); ++k)
        {
            const int start = switches[k] / block * block; // the switch lands at its block's start
            EXPECT_LE (largestStep (out, start - 1, start + fadeLength + 1), ownStep) << "switch " << k << ", blocks of " << block;
            // After the fade, exactly the source switched to.
            const bool reference = k % 2 == 0;
            const int after = start + fadeLength + 10;
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (out.getSample (c, after), reference ? referenceSample (c, after) : projectSample (c, after)) << "switch " << k;
        }
        // Before the first switch's block, the project itself.
        for (int i = 0; i < switches[0] / block * block; i += 37)
            ASSERT_EQ (out.getSample (0, i), projectSample (0, i)) << "sample " << i << ", blocks of " << block;
    }
}

TEST (SwitchFade, WithNoReferenceInstalledTheProjectIsHeardThenTheReferenceFadesIn)
{
    ProcessorHarness host;
    host.prepare (fs, 512);
    auto& p = *host.processor;
    p.setMonitor (false);                  // the reference is chosen...
    p.play (0.0, 0.0, 0.0, false, 1.0f);   // ...and playing, but still being prepared
    const int installAt = 12288;
    const auto out = run (p, 24576, 512, [&] (int at)
    {
        if (at == installAt)
        {
            p.setReferenceClip (referenceClip (10 * (int) fs));
            p.play (0.0, 0.0, 0.0, false, 1.0f);
        }
    });
    for (int i = 0; i < installAt; ++i)
        ASSERT_EQ (out.getSample (0, i), projectSample (0, i)) << "the mix, not silence, at " << i;
    EXPECT_LE (largestStep (out, installAt - 1, installAt + fadeLength + 1), ownStep);
    EXPECT_EQ (out.getSample (0, installAt + fadeLength + 100), referenceSample (0, fadeLength + 100));
}

TEST (SwitchFade, BypassAndTheSoloBandFadeInAndOut)
{
    ProcessorHarness host;
    host.prepare (fs, 256);
    auto& p = *host.processor;
    p.setMonitor (true);
    p.setTrim (true, -12.0f); // processed and dry differ by a quarter of the level

    const int bypassFrom = 9984, bypassTo = 20224;
    const auto bypass = run (p, 30720, 256, [] (int) {}, [&] (int at) { return at >= bypassFrom && at < bypassTo; });
    const float trim = std::pow (10.0f, -12.0f / 20.0f);
    for (const int change : { bypassFrom, bypassTo })
        EXPECT_LE (largestStep (bypass, change - 1, change + fadeLength + 1), ownStep) << "bypass change at " << change;
    EXPECT_EQ (bypass.getSample (0, bypassFrom + fadeLength + 50), projectSample (0, bypassFrom + fadeLength + 50)) << "bypassed: dry";
    EXPECT_NEAR (bypass.getSample (0, bypassTo + fadeLength + 50), trim * projectSample (0, bypassTo + fadeLength + 50), 1e-6f);

    // A solo band around the project's 100 Hz comes and goes.
    ProcessorHarness soloHost;
    soloHost.prepare (fs, 256);
    auto& q = *soloHost.processor;
    q.setMonitor (true);
    q.setBands ({ 400.0 });
    const int soloOn = 10240, soloOff = 20480;
    const auto solo = run (q, 30720, 256, [&] (int at)
    {
        if (at == soloOn)
            q.setSolo ({ 1 }); // 400 Hz and up: the 100 Hz tone mostly goes
        if (at == soloOff)
            q.setSolo ({});
    });
    for (const int change : { soloOn, soloOff })
        EXPECT_LE (largestStep (solo, change - 1, change + fadeLength + 1), ownStep) << "solo change at " << change;
    EXPECT_EQ (solo.getSample (0, soloOff + fadeLength + 50), projectSample (0, soloOff + fadeLength + 50));
}
