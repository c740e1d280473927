#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Loads the first plug-in class of a VST3 bundle through the module's factory.
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::String error;
};

LoadedPlugin loadVst3 (const juce::String& bundlePath, double sampleRate, int blockSize);
