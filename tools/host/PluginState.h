#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// JUCE's VST3 host keeps a plug-in's state as XML with the component's stream
// in base64; these wrap and unwrap that container.
juce::MemoryBlock hostStateFor (const juce::MemoryBlock& componentState);
juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& plugin);

// The plug-in's own bytes of a component state, without the block the VST3
// wrapper appends.
juce::MemoryBlock pluginBytesOf (const juce::MemoryBlock& component);
