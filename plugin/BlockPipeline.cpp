// The audio callback: one pass over each block, as a sequence of named stages.
// Runs on the host's audio thread only: no allocation, no waiting, no I/O.

#include "plugin/BrevantProcessor.h"

#include <algorithm>

void BrevantProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    processWithBypassFade (buffer, false);
}

void BrevantProcessor::runStages (juce::AudioBuffer<float>& buffer)
{
    // Blocks processed only to fade into bypass leave the host's grid as the
    // last block before bypass saw it.
    if (! bypassHeard)
        takeHostSnapshot();
    runTransportRules();
    auto block = beginBlock (buffer);
    takeOverSolo (block);
    takeOverCharacter (block);
    runCorrectiveChain (block);

    if (block.analyse)
    {
        meters.takeOverReset();
        measureProjectStereo (block);
        captureProjectAnalysis (block);
    }

    renderReference (block);
    silenceUnrenderedReference (block);
    clearOutputsWithoutInput (block);
    switchSource (block);
    copyHeardMonos (block);
    applySoloBand (block);
    applyCharacter (block);
    applyLevelMatch (block);
    applyTilt (block);

    if (block.analyse)
    {
        measureReferenceStereo (block);
        detectHits (block);
        measureBandPeaks (block);
        useHeardMonos (block);
        measureLoudness (block);
        publishAnalysis (block);
    }
}

BrevantProcessor::BlockContext BrevantProcessor::beginBlock (juce::AudioBuffer<float>& buffer)
{
    bypassed.store (false);

    // Hosts may hand over a buffer with fewer channels than the layout claims;
    // never index past what is really there.
    const int available = buffer.getNumChannels();
    BlockContext block { buffer };
    block.ins = std::min (getTotalNumInputChannels(), available);
    block.outs = std::min (getTotalNumOutputChannels(), available);
    block.n = buffer.getNumSamples();

    if (block.n > maxBlockSeen.load (std::memory_order_relaxed))
        maxBlockSeen.store (block.n, std::memory_order_relaxed);

    block.fits = block.n <= blockCapacity;
    if (! block.fits)
        overflowCount.fetch_add (1);

    // Blocks processed only to fade into bypass are not measured.
    block.analyse = analyzerOn.load() && block.fits && ! bypassHeard;
    return block;
}

void BrevantProcessor::captureProjectAnalysis (const BlockContext& block)
{
    // The project's mono for analysis: the mean of its input channels, taken
    // after the corrective chain and before any output stage.
    auto* mono = projectMono.data();
    if (block.ins == 0)
    {
        std::fill_n (mono, block.n, 0.0f);
        return;
    }

    juce::FloatVectorOperations::copy (mono, block.buffer.getReadPointer (0), block.n);
    for (int channel = 1; channel < block.ins; ++channel)
        juce::FloatVectorOperations::add (mono, block.buffer.getReadPointer (channel), block.n);
    if (block.ins > 1)
        juce::FloatVectorOperations::multiply (mono, 1.0f / (float) block.ins, block.n);
}

void BrevantProcessor::silenceUnrenderedReference (const BlockContext& block)
{
    // A rendered block wrote every sample of the render and of its mono; only
    // a block without a rendered reference leaves last block's audio to clear.
    if (block.rendered || ! block.fits)
        return;

    // clear() on a channel leaves a buffer that is still marked clear untouched.
    const int channels = std::min (block.outs, referenceRender.getNumChannels());
    for (int channel = 0; channel < channels; ++channel)
        referenceRender.clear (channel, 0, block.n);

    if (block.analyse)
        std::fill_n (referenceMono.data(), block.n, 0.0f);
}

void BrevantProcessor::clearOutputsWithoutInput (const BlockContext& block)
{
    for (int channel = block.ins; channel < block.outs; ++channel)
        block.buffer.clear (channel, 0, block.n);
}

void BrevantProcessor::publishAnalysis (const BlockContext& block)
{
    analysisFresh.store (true);
    referenceAudible.store (block.rendered);
}
