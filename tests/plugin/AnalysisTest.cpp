#include "tests/dsp/DspReference.h"
#include "tests/support/ProcessorHarness.h"
#include "tracks/ReferenceClip.h"

#include <gtest/gtest.h>

using juce::AudioChannelSet;

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 512;

// Runs whole blocks of a sine at amplitude through the processor, the same
// on every input channel (or silence when amplitude is 0).
void runSine (ProcessorHarness& host, double frequency, double amplitude, int blocks, int n = blockSize)
{
    static int position = 0;
    juce::AudioBuffer<float> buffer (host.channels(), n);
    for (int b = 0; b < blocks; ++b)
    {
        const auto tone = reference::sine (fs, frequency, amplitude, n, position);
        position += n;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, tone.data(), n);
        host.processor->processBlock (buffer, host.midi);
    }
}

BrevantProcessor::ClipPtr sineClip (double frequency, double amplitude, int length)
{
    BrevantProcessor::ClipPtr clip (new BrevantProcessor::Clip());
    clip->sampleRate = fs;
    clip->buffer.setSize (2, length);
    const auto tone = reference::sine (fs, frequency, amplitude, length);
    for (int c = 0; c < 2; ++c)
        clip->buffer.copyFrom (c, 0, tone.data(), length);
    return clip;
}

AnalysisSnapshot snapshotOf (BrevantProcessor& p)
{
    AnalysisSnapshot s;
    EXPECT_TRUE (p.getAnalysis (s));
    return s;
}

void expectSilentReference (const AnalysisSnapshot& s)
{
    EXPECT_EQ (s.refLufs, -100.0f);
    EXPECT_EQ (s.refRms, -100.0f);
    EXPECT_EQ (s.refPeak, -100.0f);
    EXPECT_EQ (s.refCorr, 0.0f);
    EXPECT_EQ (s.refSide, 0.0f);
    EXPECT_EQ (s.refBal, 0.0f);
    EXPECT_NEAR (s.refTp, -140.0f, 1e-4);
    EXPECT_NEAR (s.refHitLo, -140.0f, 1e-4);
    EXPECT_NEAR (s.refHitHi, -140.0f, 1e-4);
    EXPECT_EQ (s.refClip, 0);
    for (float v : s.refSpectrum)
        ASSERT_NEAR (v, -180.0f, 1e-3);
}
} // namespace

TEST (Analysis, NothingIsReadWhileTheAnalyserIsOff)
{
    ProcessorHarness host;
    host.prepare (fs, blockSize);
    AnalysisSnapshot s;
    s.projPeak = 12.5f;
    s.bandCount = 9;
    EXPECT_FALSE (host.processor->getAnalysis (s));
    EXPECT_EQ (s.projPeak, 12.5f);
    EXPECT_EQ (s.bandCount, 9);

    // Meters stand still too: switched on later, they have seen nothing.
    runSine (host, 1000.0, 0.5, 20);
    host.processor->setAnalyzer (true);
    const auto after = snapshotOf (*host.processor);
    EXPECT_EQ (after.projPeak, -100.0f);
    EXPECT_FALSE (after.projActive);
}

TEST (Analysis, AFreshProcessorReadsDigitalSilence)
{
    ProcessorHarness host;
    host.prepare (fs, blockSize);
    host.processor->setAnalyzer (true);
    const auto s = snapshotOf (*host.processor);
    expectSilentReference (s);
    EXPECT_EQ (s.projPeak, -100.0f);
    EXPECT_NEAR (s.projTp, -140.0f, 1e-4);
    EXPECT_FALSE (s.refActive);
    EXPECT_FALSE (s.projActive);
    EXPECT_EQ (s.bandCount, 1);
}

TEST (Analysis, TheProjectIsMeasuredAndTheStoppedReferenceReadsSilence)
{
    struct Case
    {
        const char* name;
        AudioChannelSet layout;
    };
    for (const auto& c : { Case { "stereo", AudioChannelSet::stereo() }, Case { "mono", AudioChannelSet::mono() } })
    {
        ProcessorHarness host (c.layout, c.layout);
        host.prepare (fs, blockSize);
        host.processor->setAnalyzer (true);
        runSine (host, 997.0, 0.1, 200);

        const auto s = snapshotOf (*host.processor);
        EXPECT_TRUE (s.projActive) << c.name;
        EXPECT_FALSE (s.refActive) << c.name;
        EXPECT_NEAR (s.projPeak, -20.0f, 0.02) << c.name;
        EXPECT_NEAR (s.projRms, -20.0 - reference::db (std::sqrt (2.0)), 0.05) << c.name;
        EXPECT_NEAR (s.projTp, -20.0, 0.02) << c.name; // a steady tone's true peak is its peak, whatever the block size
        EXPECT_NEAR (s.projCorr, 1.0f, 1e-3) << c.name;
        EXPECT_NEAR (s.projBal, 0.0f, 1e-3) << c.name;
        EXPECT_EQ (s.bandCount, 1) << c.name;
        EXPECT_NEAR (s.projBandPeak[0], -20.0f, 0.1) << c.name;
        EXPECT_EQ (s.projBandPeak[1], -100.0f) << c.name;
        // 997 Hz is bin 42.5 at 48 kHz: the bands over bins 42 and 43 read the
        // tone, about -1.4 dB for a sine halfway between bins under Hann.
        EXPECT_GT (*std::max_element (s.projSpectrum.begin(), s.projSpectrum.end()), -20.0f - 2.0f) << c.name;
        EXPECT_LT (*std::max_element (s.projSpectrum.begin(), s.projSpectrum.end()), -20.0f) << c.name;
        expectSilentReference (s);
    }
}

TEST (Analysis, ThePlayingReferenceIsMeasuredWhileTheProjectIsHeard)
{
    ProcessorHarness host;
    host.prepare (fs, blockSize);
    auto& p = *host.processor;
    p.setAnalyzer (true);
    p.setMonitor (true);
    p.setReferenceClip (sineClip (440.0, 0.5, (int) fs * 4));
    p.play (0.0, 0.0, 4.0, true, 1.0f);
    runSine (host, 997.0, 0.1, 100);

    const auto s = snapshotOf (p);
    EXPECT_TRUE (s.refActive);
    EXPECT_NEAR (s.refPeak, reference::db (0.5), 0.02);
    EXPECT_NEAR (s.refCorr, 1.0f, 1e-3);
    EXPECT_NEAR (s.projPeak, -20.0f, 0.02);
}

TEST (Analysis, AResetLandsWholeWithTheNextAnalysedBlock)
{
    ProcessorHarness host;
    host.prepare (fs, blockSize);
    auto& p = *host.processor;
    p.setAnalyzer (true);
    runSine (host, 997.0, 1.2, 20); // clips
    ASSERT_GT (snapshotOf (p).projClip, 0);

    p.resetMeters();
    // Blocks that are not analysed neither measure nor reset.
    p.setAnalyzer (false);
    runSine (host, 997.0, 1.2, 3);
    runSine (host, 997.0, 1.2, 1, 20000);
    p.setAnalyzer (true);
    EXPECT_GT (snapshotOf (p).projClip, 0);

    runSine (host, 0.0, 0.0, 1);
    const auto s = snapshotOf (p);
    EXPECT_EQ (s.projClip, 0);
    EXPECT_EQ (s.projPeak, -100.0f);
    EXPECT_EQ (s.projRms, -100.0f);
    EXPECT_NEAR (s.projTp, -140.0f, 1e-4);
    EXPECT_EQ (s.projBandPeak[0], -100.0f);
    EXPECT_EQ (s.projCorr, 0.0f);
}

TEST (Analysis, BandListSetsBothSplitsAndSurvivesPrepare)
{
    ProcessorHarness host;
    host.prepare (fs, blockSize);
    auto& p = *host.processor;
    p.setAnalyzer (true);

    struct Case
    {
        juce::Array<double> freqs;
        int bands;
    };
    const Case cases[] = {
        { { 12000.0, 2000.0, 200.0, 8000.0 }, 4 },
        { { 1000.0, -3.0, 0.0 }, 2 },
        { {}, 1 },
        { { 300.0, 3000.0 }, 3 },
    };
    for (const auto& c : cases)
    {
        p.setBands (c.freqs);
        runSine (host, 1000.0, 0.5, 1);
        EXPECT_EQ (snapshotOf (p).bandCount, c.bands);
    }

    // A new rate redesigns the split from the same list: 950 Hz sits in the
    // middle band, about 20 dB above what either neighbour passes once their
    // filters run twice. The tone fades in so that no onset transient leaks
    // into the neighbours' held peaks.
    host.prepare (96000.0, blockSize);
    auto tone = reference::sine (96000.0, 950.0, 0.5, 40 * blockSize);
    const int fade = 4800;
    for (int i = 0; i < fade; ++i)
        tone[(size_t) i] *= (float) (0.5 - 0.5 * std::cos (reference::pi * i / fade));
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (size_t start = 0; start < tone.size(); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, tone.data() + start, blockSize);
        p.processBlock (buffer, host.midi);
    }
    const auto s = snapshotOf (p);
    EXPECT_EQ (s.bandCount, 3);
    // Left at 48 kHz designs, every edge would sit an octave low.
    auto twice = [] (reference::Shape shape, double edge) { return std::pow (reference::gainOf (shape, 96000.0, edge, 0.7071, 950.0), 2.0); };
    const double lowPass300 = twice (reference::Shape::lowPass, 300.0), lowPass3000 = twice (reference::Shape::lowPass, 3000.0);
    const double highPass300 = twice (reference::Shape::highPass, 300.0), highPass3000 = twice (reference::Shape::highPass, 3000.0);
    EXPECT_NEAR (s.projBandPeak[0], reference::db (0.5 * lowPass300), 0.3);
    EXPECT_NEAR (s.projBandPeak[1], reference::db (0.5 * highPass300 * lowPass3000), 0.3);
    EXPECT_NEAR (s.projBandPeak[2], reference::db (0.5 * highPass3000), 0.3);
}

TEST (Analysis, DetailedViewsComeFromWhatEachSourceSoundsLikeAndLeaveTheStandardSpectrumAlone)
{
    // Two processors fed alike, one with the detailed views asked for: the
    // project's standard spectra agree bit for bit (only one instance plays
    // its reference, the last one asked); the project's 100 Hz tone and the
    // reference's 1 kHz tone stand in the high-resolution spectra and their
    // averages, and the vectorscope shows the project's mono tone on the mid axis.
    ProcessorHarness plain, detailed;
    for (auto* host : { &plain, &detailed })
    {
        host->prepare (fs, blockSize);
        host->processor->setAnalyzer (true);
        host->processor->setReferenceClip (sineClip (1000.0, 0.25, 96000));
        host->processor->play (0.0, 0.0, 0.0, false, 1.0f);
    }
    detailed.processor->setAnalysisDetail (true, 0.0, true);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int tick = 0; tick < 16; ++tick)
    {
        for (int block = 0; block < 6; ++block)
            for (auto* host : { &plain, &detailed })
            {
                const auto tone = reference::sine (fs, 100.0, 0.5, blockSize, (6 * tick + block) * blockSize);
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom (c, 0, tone.data(), blockSize);
                host->processor->processBlock (buffer, host->midi);
            }
        AnalysisSnapshot a, b;
        plain.processor->getAnalysis (a);
        detailed.processor->getAnalysis (b);
        ASSERT_EQ (a.projSpectrum, b.projSpectrum) << tick;
        EXPECT_FALSE (a.hasHiRes || a.hasScope);
    }

    const auto s = snapshotOf (*detailed.processor);
    ASSERT_TRUE (s.hasHiRes && s.hasScope);
    auto peakHz = [] (const std::array<float, AnalysisSnapshot::spectrumSize>& v) {
        return 20.0 * std::pow (1000.0, (double) (std::max_element (v.begin(), v.end()) - v.begin()) / 255.0);
    };
    EXPECT_NEAR (peakHz (s.projHiRes), 100.0, 2.0);
    EXPECT_NEAR (peakHz (s.projAverage), 100.0, 2.0);
    EXPECT_NEAR (peakHz (s.refHiRes), 1000.0, 20.0);
    EXPECT_NEAR (peakHz (s.refAverage), 1000.0, 20.0);
    EXPECT_GT (s.projAverageSeconds, 0.9); // about a second was analysed

    ASSERT_EQ (s.projScopeCount, AnalysisSnapshot::maxScopePoints);
    float largestMid = 0.0f;
    for (int i = 0; i < s.projScopeCount; ++i)
    {
        largestMid = std::max (largestMid, std::abs (s.projScope[(size_t) (2 * i)]));
        ASSERT_EQ (s.projScope[(size_t) (2 * i + 1)], 0.0f);
    }
    EXPECT_NEAR (largestMid, 0.5f, 0.01f);
}
