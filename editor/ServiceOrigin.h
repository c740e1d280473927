#pragma once

#include <juce_core/juce_core.h>

// Scheme, host and port of the service behind the page and the track
// endpoints: the local service at http://127.0.0.1:47465 unless the
// environment variable CALYRA_SERVICE_ORIGIN names another (a trailing slash
// is dropped), so a developer or a test can point the plug-in elsewhere.
juce::String serviceOrigin();

// Where the local service listens unless told otherwise.
constexpr const char* defaultServiceOrigin = "http://127.0.0.1:47465";
