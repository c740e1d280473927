#include "PluginLoader.h"

LoadedPlugin loadVst3 (const juce::String& bundlePath, double sampleRate, int blockSize)
{
    LoadedPlugin loaded;
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath));
    if (! bundle.exists())
    {
        loaded.error = "no such bundle: " + bundle.getFullPathName();
        return loaded;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        loaded.error = "the bundle holds no VST3 plug-in class: " + bundle.getFullPathName();
        return loaded;
    }

    loaded.description = *found.getFirst();
    loaded.instance = format.createInstanceFromDescription (loaded.description, sampleRate, blockSize, loaded.error);
    if (loaded.instance == nullptr && loaded.error.isEmpty())
        loaded.error = "the plug-in could not be instantiated";
    return loaded;
}
