#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class BrevantProcessor;

// The plug-in window. For now a plain panel in the product's colours that tells
// the processor while it is open.
class BrevantEditor : public juce::AudioProcessorEditor
{
public:
    explicit BrevantEditor (BrevantProcessor& processor);
    ~BrevantEditor() override;

    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 backgroundColour = 0xff211d18;

private:
    BrevantProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrevantEditor)
};
