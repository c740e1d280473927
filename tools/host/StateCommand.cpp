#include "Commands.h"
#include "PluginLoader.h"
#include "PluginState.h"

#include <iostream>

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
