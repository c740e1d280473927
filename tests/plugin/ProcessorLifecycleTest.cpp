#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using juce::AudioChannelSet;

TEST (ProcessorIdentity, DeclaresAnEffectWithoutParametersMidiOrPrograms)
{
    BrevantProcessor processor;
    EXPECT_EQ (processor.getName(), "Calyra");
    EXPECT_TRUE (std::isinf (processor.getTailLengthSeconds()));
    EXPECT_GT (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_TRUE (processor.getParameters().isEmpty());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorIdentity, EveryInstanceHasItsOwnId)
{
    BrevantProcessor a, b;
    EXPECT_FALSE (a.instanceId.isNull());
    EXPECT_NE (a.instanceId, b.instanceId);
}

struct LayoutCase
{
    const char* name;
    AudioChannelSet input;
    AudioChannelSet output;
    bool accepted;
};

TEST (ProcessorLayouts, AcceptsMatchingMonoOrStereoAndOutputOnly)
{
    const LayoutCase cases[] = {
        { "stereo in, stereo out", AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
        { "mono in, mono out", AudioChannelSet::mono(), AudioChannelSet::mono(), true },
        { "no input, stereo out", AudioChannelSet::disabled(), AudioChannelSet::stereo(), true },
        { "no input, mono out", AudioChannelSet::disabled(), AudioChannelSet::mono(), true },
        { "mono in, stereo out", AudioChannelSet::mono(), AudioChannelSet::stereo(), false },
        { "stereo in, mono out", AudioChannelSet::stereo(), AudioChannelSet::mono(), false },
        { "quad out", AudioChannelSet::quadraphonic(), AudioChannelSet::quadraphonic(), false },
        { "no input, 5.1 out", AudioChannelSet::disabled(), AudioChannelSet::create5point1(), false },
        { "no output", AudioChannelSet::stereo(), AudioChannelSet::disabled(), false },
    };

    BrevantProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }

    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noBuses)) << "no buses at all";
}

TEST (ProcessorPrepare, RateAndCapacityDefaults)
{
    struct Case
    {
        double rate;
        int block;
        double expectedRate;
        int expectedCapacity;
    };
    const Case cases[] = {
        { 0.0, 256, 44100.0, 16384 },
        { -48000.0, 512, 44100.0, 16384 },
        { 48000.0, 8192, 48000.0, 32768 },
        { 96000.0, 4096, 96000.0, 16384 },
        { 44100.0, 4097, 44100.0, 16388 },
        { 192000.0, 0, 192000.0, 16384 },
    };

    for (const auto& c : cases)
    {
        BrevantProcessor processor;
        EXPECT_EQ (processor.blockCapacity, 0);
        processor.prepareToPlay (c.rate, c.block);
        EXPECT_EQ (processor.sampleRate, c.expectedRate) << c.rate << " Hz, " << c.block;
        EXPECT_EQ (processor.blockCapacity, c.expectedCapacity) << c.rate << " Hz, " << c.block;
        EXPECT_EQ (processor.publishedBlockCapacity.load(), c.expectedCapacity);
    }
}

TEST (ProcessorPrepare, PreparingAgainKeepsWorkingAtTheNewSize)
{
    ProcessorHarness host;
    host.prepare (48000.0, 8192);
    host.prepare (44100.0, 64);
    EXPECT_EQ (host.processor->blockCapacity, 16384);
    host.processor->setAnalyzer (true);
    host.run (16384);
    EXPECT_EQ (host.processor->overflowCount.load(), 0);
    host.run (16385);
    EXPECT_EQ (host.processor->overflowCount.load(), 1);
}

//==============================================================================
namespace
{
juce::MemoryBlock savedState (BrevantProcessor& processor)
{
    juce::MemoryBlock block;
    block.append ("stale", 5); // the save must empty what it is given
    processor.getStateInformation (block);
    return block;
}
} // namespace

TEST (ProcessorState, FreshProcessorSavesAnEmptyBlock)
{
    BrevantProcessor processor;
    EXPECT_EQ (savedState (processor).getSize(), 0u);
}

TEST (ProcessorState, SavesExactlyTheBytesItRestored)
{
    const std::string blobs[] = {
        "abc",
        "{\"monitor\":\"reference\",\"loop\":[1.5,9.25]}",
        "Mixage \xc3\xa9t\xc3\xa9 \xe2\x80\x93 \xe6\xb7\xb7\xe9\x9f\xb3 \xf0\x9f\x8e\xa7", // é – 混音 🎧
        std::string (100000, 'x'),
        std::string ("{\"a\":1}\0tail", 13), // a NUL inside: nothing after it may be lost
        std::string ("\0", 1),
        "bad \xff\xfe and cut \xe2\x80",                // not UTF-8: saved back as it came
    };

    for (const auto& blob : blobs)
    {
        BrevantProcessor processor;
        processor.setStateInformation (blob.data(), (int) blob.size());
        const auto saved = savedState (processor);
        EXPECT_EQ (std::string (static_cast<const char*> (saved.getData()), saved.getSize()), blob);

        // What one instance saves, another restores to the same bytes.
        BrevantProcessor other;
        other.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (savedState (other), saved);
    }
}

TEST (ProcessorState, ThePageIsHandedRepairedTextOfTheBlob)
{
    BrevantProcessor processor;
    const std::string wellFormed = "Mixage \xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xa7";
    processor.setStateInformation (wellFormed.data(), (int) wellFormed.size());
    EXPECT_EQ (processor.getDawState(), juce::String (juce::CharPointer_UTF8 (wellFormed.c_str())));

    const std::string damaged = "a\xffz";
    processor.setStateInformation (damaged.data(), (int) damaged.size());
    EXPECT_EQ (processor.getDawState(), juce::String (juce::CharPointer_UTF8 ("a\xef\xbf\xbdz")));
}

TEST (ProcessorState, EmptyOrNullRestoreKeepsTheBlob)
{
    BrevantProcessor processor;
    processor.setDawState ("kept");
    processor.setStateInformation (nullptr, 10);
    processor.setStateInformation ("x", 0);
    processor.setStateInformation ("x", -3);
    EXPECT_EQ (processor.getDawState(), "kept");
    EXPECT_EQ (savedState (processor).toString(), "kept");
}

TEST (ProcessorState, PageStateTextIsTheBlob)
{
    BrevantProcessor processor;
    processor.setDawState (juce::CharPointer_UTF8 ("r\xc3\xa9" "f"));
    const auto saved = savedState (processor);
    EXPECT_EQ (std::string (static_cast<const char*> (saved.getData()), saved.getSize()), "r\xc3\xa9" "f");

    processor.setDawState ({});
    EXPECT_EQ (savedState (processor).getSize(), 0u);
}

//==============================================================================
TEST (CurrentProcessor, OnlyTheCurrentInstanceClearsItOnDestruction)
{
    BrevantProcessor::currentProcessor.store (nullptr);

    auto current = std::make_unique<BrevantProcessor>();
    auto other = std::make_unique<BrevantProcessor>();
    BrevantProcessor::currentProcessor.store (current.get());

    other.reset();
    EXPECT_EQ (BrevantProcessor::currentProcessor.load(), current.get());

    current.reset();
    EXPECT_EQ (BrevantProcessor::currentProcessor.load(), nullptr);
}
