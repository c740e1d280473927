// The audio thread renders while the message thread swaps clips and drives
// the transport: run under ThreadSanitizer, this proves the hand-over clean.

#include "tests/support/ClipFixtures.h"
#include "tests/support/AudioThreadLoop.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <thread>

TEST (ConcurrencyTransport, ClipSwapsAndCommandsWhileTheAudioThreadRenders)
{
    ProcessorHarness host;
    host.prepare (48000.0, 256);
    auto& p = *host.processor;
    p.setMonitor (false);
    p.setAnalyzer (true);
    p.setReferenceClip (makeClip (2, 4800, 48000.0));
    p.play (0.0, 0.0, 0.05, true, 1.0f);

    AudioThreadLoop audio (p, 256, [] (juce::AudioBuffer<float>& buffer) { buffer.clear(); });

    double lastPlayhead = 0.0;
    for (int round = 0; round < 400; ++round)
    {
        // A new clip of another length every round; the old one is released here.
        p.setReferenceClip (round % 7 == 6 ? nullptr : makeClip (1 + round % 2, 1000 + 37 * round, 48000.0));
        if (round % 3 == 0)
            p.play (0.01 * (round % 5), 0.0, 0.02 * (round % 4), round % 2 == 0, 0.5f);
        if (round % 5 == 1)
            p.setLoop (0.001 * round, 0.5, true);
        if (round % 11 == 2)
            p.stop();
        lastPlayhead = p.getPlayheadSeconds();
        EXPECT_GE (lastPlayhead, 0.0);
        juce::ignoreUnused (p.hasReferenceClip());
        if (round % 50 == 0)
            std::this_thread::yield();
    }

    // Let the audio thread run past the last swap before stopping it.
    audio.finish();
    EXPECT_GT (audio.blocks(), 10);
}
