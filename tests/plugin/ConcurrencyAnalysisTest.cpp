// The audio thread analyses both sources while the message thread reads
// snapshots (spectra included), resets the meters and changes the bands: run
// under ThreadSanitizer, this proves the meters' hand-over clean.

#include "tests/dsp/DspReference.h"
#include "tests/support/AudioThreadLoop.h"
#include "tests/support/ProcessorHarness.h"
#include "tracks/ReferenceClip.h"

#include <gtest/gtest.h>

#include <thread>

TEST (ConcurrencyAnalysis, SnapshotsResetsAndBandChangesWhileTheAudioThreadMeasures)
{
    constexpr double fs = 48000.0;
    constexpr int n = 256;
    ProcessorHarness host;
    host.prepare (fs, n);
    auto& p = *host.processor;
    p.setAnalyzer (true);
    p.setMonitor (false);

    BrevantProcessor::ClipPtr clip (new BrevantProcessor::Clip());
    clip->sampleRate = fs;
    clip->buffer.setSize (2, 48000);
    for (int c = 0; c < 2; ++c)
    {
        const auto tone = reference::sine (fs, 60.0 + 1000.0 * c, 0.5, 48000);
        clip->buffer.copyFrom (c, 0, tone.data(), 48000);
    }
    p.setReferenceClip (clip);
    p.play (0.0, 0.0, 1.0, true, 1.0f);

    AudioThreadLoop audio (p, n, [position = 0] (juce::AudioBuffer<float>& buffer) mutable {
        for (int c = 0; c < 2; ++c)
        {
            const auto tone = reference::sine (fs, 997.0 * (c + 1), 1.1, n, position);
            buffer.copyFrom (c, 0, tone.data(), n);
        }
        position += n;
    });

    const juce::Array<double> bandLists[] = { {}, { 200.0, 2000.0, 8000.0 }, { 15.0, 500.0 }, { 100.0, 1000.0, 4000.0, 9000.0 } };
    // Checks are gathered, not asserted, so the audio thread is always joined.
    int snapshots = 0, badSnapshots = 0;
    for (int round = 0; round < 300; ++round)
    {
        AnalysisSnapshot s;
        if (p.getAnalysis (s))
        {
            ++snapshots;
            bool good = s.bandCount >= 1 && s.bandCount <= 4;
            for (float v : s.projSpectrum)
                good = good && std::isfinite (v);
            for (size_t i = 0; i < s.refHiRes.size(); ++i)
                good = good && std::isfinite (s.refHiRes[i]) && std::isfinite (s.projAverage[i]);
            good = good && s.refScopeCount >= 0 && s.refScopeCount <= AnalysisSnapshot::maxScopePoints;
            for (float v : { s.refPeak, s.projPeak, s.refLufs, s.projLufs, s.refTp, s.projTp, s.refCorr, s.projCorr,
                             s.refHitLo, s.projHitHi, s.refBandPeak[0], s.projBandPeak[0] })
                good = good && std::isfinite (v);
            badSnapshots += good ? 0 : 1;
        }

        if (round % 3 == 0)
            p.resetMeters();
        if (round % 4 == 1)
            p.setBands (bandLists[(round / 4) % std::size (bandLists)]);
        if (round % 7 == 0)
            p.setAnalysisDetail (round % 21 != 14, round % 2 == 0 ? 0.0 : 10.0, round % 3 != 2);
        if (round % 50 == 25)
            p.setAnalyzer (false);
        if (round % 50 == 30)
            p.setAnalyzer (true);
        if (round % 20 == 0)
            std::this_thread::yield();
    }

    // Let the audio thread take over the last changes before stopping it.
    audio.finish();
    EXPECT_GT (audio.blocks(), 10);
    EXPECT_GT (snapshots, 200);
    EXPECT_EQ (badSnapshots, 0);
}
