#include "editor/ServiceOrigin.h"

juce::String serviceOrigin()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("CALYRA_SERVICE_ORIGIN", {}).trim();
    if (configured.isEmpty())
        return defaultServiceOrigin;
    return configured.trimCharactersAtEnd ("/");
}
