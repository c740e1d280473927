#pragma once

#include <juce_core/juce_core.h>

// JSON from outside the process: the web view's results and the page's
// replies. JUCE's parser recurses once per nesting level, so text nested
// deeper than maxJsonNesting gives a void var instead of exhausting the
// stack. A real reply nests three levels deep.
constexpr int maxJsonNesting = 64;

enum class JsonTop
{
    objectOrArray, // juce::JSON::parse: anything else reads as void
    anyValue       // juce::JSON::fromString: bare strings and numbers too
};

juce::var parseUntrustedJson (const juce::String& text, JsonTop top);
