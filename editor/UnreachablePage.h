#pragma once

#include <juce_core/juce_core.h>

// The document the window shows while the service's page cannot be loaded:
// what is wrong (the origin it tried and the engine's reason), how to start
// the service, and that the window keeps trying by itself.
juce::String unreachablePageHtml (const juce::String& origin, const juce::String& reason);
