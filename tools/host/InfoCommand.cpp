#include "Commands.h"
#include "PluginLoader.h"

#include <cmath>
#include <iostream>

namespace
{
juce::String describeBuses (juce::AudioProcessor& processor, bool isInput)
{
    juce::StringArray buses;
    for (int i = 0; i < processor.getBusCount (isInput); ++i)
    {
        auto* bus = processor.getBus (isInput, i);
        buses.add (bus->getName() + " (" + bus->getDefaultLayout().getDescription().toLowerCase()
                   + (bus->isEnabledByDefault() ? "" : ", disabled") + ")");
    }
    return buses.isEmpty() ? "none" : buses.joinIntoString (", ");
}
} // namespace

int runInfo (const juce::StringArray& args)
{
    if (args.isEmpty())
    {
        std::cerr << "info: give the path of a .vst3 bundle\n";
        return 2;
    }

    auto loaded = loadVst3 (args[0], 48000.0, 512);
    if (loaded.instance == nullptr)
    {
        std::cerr << "info: " << loaded.error << "\n";
        return 1;
    }

    auto& plugin = *loaded.instance;
    const auto& d = loaded.description;
    const double tail = plugin.getTailLengthSeconds();

    // The VST3 wrapper always offers the host a bypass switch; count it apart
    // from the plug-in's own parameters.
    int ownParameters = 0;
    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter())
            ++ownParameters;

    std::cout << "name: " << d.name << "\n"
              << "vendor: " << d.manufacturerName << "\n"
              << "version: " << d.version << "\n"
              << "format: " << d.pluginFormatName << "\n"
              << "category: " << d.category << "\n"
              << "inputs: " << describeBuses (plugin, true) << "\n"
              << "outputs: " << describeBuses (plugin, false) << "\n"
              << "latency: " << plugin.getLatencySamples() << "\n"
              << "tail: " << (std::isinf (tail) ? juce::String ("infinite") : juce::String (tail)) << "\n"
              << "midi: " << (d.isInstrument || plugin.acceptsMidi() ? "in" : "none") << "\n"
              << "parameters: " << ownParameters << "\n"
              << "bypass parameter: " << (plugin.getBypassParameter() != nullptr ? "yes" : "no") << "\n";
    return 0;
}
