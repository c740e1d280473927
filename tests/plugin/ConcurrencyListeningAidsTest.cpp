// Page commands for the corrective chain and the listening aids while the
// audio thread runs: under ThreadSanitizer this proves the hand-overs clean.

#include "tests/support/AudioThreadLoop.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <thread>

TEST (ConcurrencyListeningAids, CommandsWhileTheAudioThreadProcesses)
{
    ProcessorHarness host;
    host.prepare (48000.0, 256);
    auto& p = *host.processor;
    p.setMonitor (true);
    p.setAnalyzer (true);

    AudioThreadLoop audio (p, 256, [] (juce::AudioBuffer<float>& buffer) {
        for (int i = 0; i < 256; ++i)
            buffer.setSample (0, i, buffer.getSample (1, i) * 0.5f + 0.1f);
    });

    for (int round = 0; round < 300; ++round)
    {
        const bool on = round % 4 != 3;
        p.setBands ({ 100.0 + round, 1000.0, 5000.0 });
        p.setSolo ({ round % 4 });
        p.setSoloSteepness (12 * (round % 9));
        p.setSoloCharacter (round % 3);
        p.setTilt ((float) (round % 13) - 6.0f);
        p.setResoCut (round % 2, on, 80.0f + (float) round, 6.0f, 8.0f);
        p.setBellCut (round % 6, on, 1000.0f, -3.0f, 1.0f);
        p.setMonoLow (on, 120.0f);
        p.setComp (on, -18.0f, 2.0f, 4.0f, 0.0f);
        p.setTrim (on, 3.0f);
        p.setWidth (on, -3.0f);
        p.setBalance (on, -1.0f, 0.0f);
        const auto fix = p.getFixState();
        EXPECT_GE (fix.grDb, 0.0f);
        juce::ignoreUnused (p.soloActive.load());
    }

    audio.finish();
}
