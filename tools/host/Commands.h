#pragma once

#include <juce_core/juce_core.h>

// Each command takes the arguments after its name and returns the exit code.
int runInfo (const juce::StringArray& args);
int runProcess (const juce::StringArray& args);
int runState (const juce::StringArray& args);
int runEditor (const juce::StringArray& args);

// Reads the value that follows a flag, or the fallback when the flag is absent.
juce::String optionValue (const juce::StringArray& args, const juce::String& flag, const juce::String& fallback = {});
