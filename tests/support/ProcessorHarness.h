#pragma once

#include "plugin/BrevantProcessor.h"

#include <cmath>
#include <memory>

// Builds a processor in a given layout and drives it block by block, the way a
// host does: the buffer holds max(ins, outs) channels.
struct ProcessorHarness
{
    explicit ProcessorHarness (juce::AudioChannelSet input = juce::AudioChannelSet::stereo(),
                               juce::AudioChannelSet output = juce::AudioChannelSet::stereo())
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        const bool accepted = processor->setBusesLayout (layout);
        jassert (accepted);
        juce::ignoreUnused (accepted);
    }

    void prepare (double rate, int maximumBlock)
    {
        processor->setRateAndBufferSizeDetails (rate, maximumBlock);
        processor->prepareToPlay (rate, maximumBlock);
        buffer.setSize (channels(), std::max (maximumBlock, 1) * 8);
    }

    int channels() const
    {
        return std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    }

    // Fills every channel with a distinct, deterministic signal.
    void fillWithSignal (juce::AudioBuffer<float>& target, int firstSample = 0) const
    {
        for (int c = 0; c < target.getNumChannels(); ++c)
            for (int i = 0; i < target.getNumSamples(); ++i)
                target.setSample (c, i, 0.5f * std::sin (0.01f * (float) (firstSample + i) * (float) (c + 1)) + 0.001f * (float) c);
    }

    // Runs one block of n samples, filled with the test signal, and returns it.
    juce::AudioBuffer<float>& run (int n, bool bypass = false)
    {
        if (buffer.getNumSamples() < n)
            buffer.setSize (channels(), n);
        view.setDataToReferTo (buffer.getArrayOfWritePointers(), channels(), n);
        fillWithSignal (view);
        if (bypass)
            processor->processBlockBypassed (view, midi);
        else
            processor->processBlock (view, midi);
        return view;
    }

    // Feeds a steady sine to every channel for `blocks` blocks at `rate` and
    // returns the last block's output RMS against its input's, in dB (first channel).
    double sineGainDb (double rate, int blockSize, double frequency, double amplitude, int blocks)
    {
        double in = 0.0, out = 0.0;
        juce::AudioBuffer<float> block (channels(), blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, (float) (amplitude * std::sin (2.0 * 3.14159265358979323846 * frequency * (b * blockSize + i) / rate)));
            if (b == blocks - 1)
                in = block.getRMSLevel (0, 0, blockSize);
            processor->processBlock (block, midi);
            if (b == blocks - 1)
                out = block.getRMSLevel (0, 0, blockSize);
        }
        return 20.0 * std::log10 (out / in);
    }

    std::unique_ptr<BrevantProcessor> processor = std::make_unique<BrevantProcessor>();
    juce::AudioBuffer<float> buffer;
    juce::AudioBuffer<float> view;
    juce::MidiBuffer midi;
};
