#include "PluginState.h"

#include <cstring>

juce::MemoryBlock hostStateFor (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (state, result);
    return result;
}

juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

// The VST3 wrapper appends its own private block (bypass state) after the
// plug-in's bytes: [plug-in bytes][int64 0][private data][int64 size]"JUCEPrivateData".
juce::MemoryBlock pluginBytesOf (const juce::MemoryBlock& component)
{
    static constexpr char identifier[] = "JUCEPrivateData";
    const size_t idLength = sizeof (identifier) - 1;
    const auto* bytes = static_cast<const char*> (component.getData());
    const size_t size = component.getSize();

    if (size >= idLength + 16 && std::memcmp (bytes + size - idLength, identifier, idLength) == 0)
    {
        juce::int64 privateSize = 0;
        std::memcpy (&privateSize, bytes + size - idLength - 8, 8);
        privateSize = (juce::int64) juce::ByteOrder::swapIfBigEndian ((juce::uint64) privateSize);
        const auto trailer = (juce::int64) idLength + 16 + privateSize;
        if (privateSize >= 0 && trailer <= (juce::int64) size)
            return { bytes, size - (size_t) trailer };
    }
    return component;
}
