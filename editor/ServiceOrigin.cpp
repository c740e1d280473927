#include "editor/ServiceOrigin.h"

juce::String serviceOrigin()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("CALYRA_SERVICE_ORIGIN", {}).trim();
    if (configured.isEmpty())
        return "http://127.0.0.1:47465";
    return configured.trimCharactersAtEnd ("/");
}
