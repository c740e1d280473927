#include "editor/BrevantEditor.h"

#include "plugin/BrevantProcessor.h"

BrevantEditor::BrevantEditor (BrevantProcessor& owner)
    : juce::AudioProcessorEditor (owner), processor (owner)
{
    processor.setEditorOpen (true);
    setResizable (true, true);
    setResizeLimits (720, 480, 2600, 1700);
    setSize (1100, 720);
}

BrevantEditor::~BrevantEditor()
{
    processor.setAnalyzer (false);
    processor.setEditorOpen (false);
}

void BrevantEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (20.0f);
    g.drawText ("Calyra " + juce::String (JucePlugin_VersionString), getLocalBounds(), juce::Justification::centred);
}
