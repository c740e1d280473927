#include "Commands.h"
#include "PluginLoader.h"

#include <cstring>
#include <iostream>

namespace
{
// JUCE's VST3 host keeps a plug-in's state as XML with the component's stream
// in base64; these wrap and unwrap that container.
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
} // namespace

int runState (const juce::StringArray& args)
{
    if (args.isEmpty() || args[0].startsWith ("--"))
    {
        std::cerr << "state: calyra-host state <bundle.vst3> [--blob TEXT]\n";
        return 2;
    }

    const auto text = optionValue (args, "--blob", juce::CharPointer_UTF8 ("{\"calyra\":\"\xc3\xa9tat \xe2\x9c\x93\"}"));
    const juce::MemoryBlock blob (text.toRawUTF8(), text.getNumBytesAsUTF8());

    auto first = loadVst3 (args[0], 48000.0, 512);
    auto second = loadVst3 (args[0], 48000.0, 512);
    if (first.instance == nullptr || second.instance == nullptr)
    {
        std::cerr << "state: " << first.error << second.error << "\n";
        return 1;
    }

    const auto fresh = pluginBytesOf (componentStateOf (*first.instance));
    std::cout << "fresh state: " << fresh.getSize() << " bytes\n";

    const auto hostState = hostStateFor (blob);
    first.instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
    const auto saved = componentStateOf (*first.instance);
    const auto savedBytes = pluginBytesOf (saved);
    std::cout << "saved: " << savedBytes.getSize() << " bytes\n";

    const auto savedHostState = hostStateFor (saved);
    second.instance->setStateInformation (savedHostState.getData(), (int) savedHostState.getSize());
    const auto restoredBytes = pluginBytesOf (componentStateOf (*second.instance));
    std::cout << "restored: " << restoredBytes.getSize() << " bytes\n";

    const bool ok = fresh.isEmpty() && savedBytes == blob && restoredBytes == blob;
    std::cout << "state round trip: " << (ok ? "identical" : "DIFFERENT") << "\n";
    return ok ? 0 : 1;
}
