#include "plugin/BrevantProcessor.h"

// The factory hook the framework's VST3 wrapper calls once per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrevantProcessor();
}
