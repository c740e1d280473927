#include "tests/support/AllocationGuard.h"
#include "tests/support/ClipFixtures.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST (AllocationGuard, SeesEveryKindOfAllocation)
{
    ScopedAllocationCount guard;
    auto owned = std::make_unique<int> (1);
    std::vector<float> grown (100);
    void* volatile raw = std::malloc (16); // volatile: the compiler may drop a malloc/free pair
    std::free (raw);
    juce::String text ("heap-allocated text that is too long for any small-string buffer");
    EXPECT_GE (guard.allocations(), 4);
}

// Drives the processor through every path of the block callback (a clip
// playing, looping or running out, both sources monitored, every meter on
// with a band split and resets, bypass, odd and overlong blocks) in all
// accepted layouts, and proves none touches the heap.
TEST (RealtimeSafety, ProcessBlockNeverAllocates)
{
    using juce::AudioChannelSet;
    const std::pair<AudioChannelSet, AudioChannelSet> layouts[] = {
        { AudioChannelSet::stereo(), AudioChannelSet::stereo() },
        { AudioChannelSet::mono(), AudioChannelSet::mono() },
        { AudioChannelSet::disabled(), AudioChannelSet::stereo() },
        { AudioChannelSet::disabled(), AudioChannelSet::mono() },
    };
    const int blockSizes[] = { 1, 17, 256, 512, 1024, 0, 20000, 333 };

    for (const auto& [input, output] : layouts)
    {
        ProcessorHarness host (input, output);
        host.prepare (48000.0, 512);
        host.buffer.setSize (host.channels(), 20000);
        juce::AudioBuffer<float> view;
        host.processor->setReferenceClip (makeClip (2, 30000, 48000.0));
        // Staged here; the first analysed block takes the four-band split over.
        host.processor->setBands ({ 200.0, 2000.0, 8000.0 });
        host.processor->setSolo ({ 1, 2 });
        std::vector<BrevantProcessor::ClipPtr> released;
        for (int slot = 1; slot < 3; ++slot)
            host.processor->installSlotClip (slot, makeClip (2, 20000 + 5000 * slot, 48000.0), released);

        ScopedAllocationCount guard;
        for (int round = 0; round < 64; ++round)
        {
            host.processor->setAnalyzer (round % 4 != 3);
            host.processor->setAnalysisDetail (round % 5 != 2, 0.0, round % 6 < 4);
            // Switching references, crossfaded while playing.
            if (round % 4 == 1)
                host.processor->selectSlot ((round / 4) % 3, round % 8 == 1);
            host.processor->setMonitor (round % 3 == 0);
            if (round % 9 == 4)
                host.processor->resetMeters();
            // Every listening aid and corrective stage, switched while blocks
            // run, so that each take-over happens inside the guard.
            const bool on = round % 8 < 6;
            host.processor->setSoloSteepness (12 * (1 + round % 8));
            host.processor->setSoloCharacter (round % 3);
            host.processor->setTilt (on ? 6.0f : 0.0f);
            host.processor->setResoCut (round % 2, on, 120.0f, 6.0f, 8.0f);
            host.processor->setBellCut (round % 6, on, 2500.0f, -4.0f, 1.0f);
            host.processor->setMonoLow (on, 150.0f);
            host.processor->setComp (on, -20.0f, 3.0f, 6.0f, 2.0f);
            host.processor->setTrim (on, round % 2 == 0 ? 6.0f : -3.0f);
            host.processor->setWidth (on, -6.0f);
            host.processor->setBalance (on, -2.0f, 0.0f);
            host.processor->setNonRealtime (round % 11 == 10);
            if (round % 5 == 0)
                host.processor->play (0.1, 0.0, 0.5, round % 10 == 0, 0.8f);
            else if (round % 5 == 4)
                host.processor->stop();

            const int n = blockSizes[round % std::size (blockSizes)];
            view.setDataToReferTo (host.buffer.getArrayOfWritePointers(), host.channels(), n);
            if (round % 7 == 6)
                host.processor->processBlockBypassed (view, host.midi);
            else
                host.processor->processBlock (view, host.midi);
        }
        EXPECT_EQ (guard.allocations(), 0) << input.getDescription() << " -> " << output.getDescription();
    }
}
