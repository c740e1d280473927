#pragma once

#include <juce_core/juce_core.h>

// Text from outside the process (a host's saved project, the web view's
// replies) as a juce::String. JUCE's UTF-8 readers assume well-formed input
// and can read past the end of a truncated sequence, so every byte sequence
// that is not well-formed UTF-8 (truncated, overlong, surrogate, above
// U+10FFFF, stray continuation byte) becomes U+FFFD first. Well-formed text,
// embedded NULs aside, arrives unchanged.
juce::String stringFromUntrustedUtf8 (const void* data, size_t size);
