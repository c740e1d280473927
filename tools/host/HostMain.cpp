#include "Commands.h"
#include "X11Support.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
void printUsage()
{
    std::cout << "usage:\n"
                 "  calyra-host info <bundle.vst3>\n"
                 "      prints the plug-in's identity, buses, latency, tail and parameter count\n"
                 "  calyra-host process <bundle.vst3> --in in.wav --out out.wav [--block N]\n"
                 "      runs an audio file through the plug-in at the file's rate, N samples a block\n"
                 "      (default 512); the output is written as 32-bit float WAV\n"
                 "  calyra-host state <bundle.vst3> [--blob TEXT]\n"
                 "      saves a state through one instance, restores it into a second and saves again\n"
                 "  calyra-host editor <bundle.vst3> [--seconds N] [--in in.wav] [--out out.wav]\n"
                 "                     [--state-in FILE] [--state-out FILE] [--screenshot FILE.png]\n"
                 "                     [--click X,Y@SECONDS] [--resize WxH@SECONDS,...]\n"
                 "                     [--instances N] [--unload-wait SECONDS]\n"
                 "      restores a saved state blob (--state-in) as a DAW opening a project would,\n"
                 "      clicks into the window once (--click, window coordinates, seconds after opening),\n"
                 "      opens the plug-in's editor on the display and runs audio through it in real\n"
                 "      time (looping --in, or silence) for N seconds (default 10), then closes it and\n"
                 "      writes the output, the plug-in's state blob and a screenshot of the window.\n"
                 "      The view is hosted as a Linux DAW hosts it and sized with onSize unasked\n"
                 "      (--resize, any size down to 0x0); --instances opens that many instances,\n"
                 "      each with its editor and audio thread; --unload-wait unloads the module\n"
                 "      after closing and lives on that long. Any X error fails the run (exit 3).\n";
}
} // namespace

juce::String optionValue (const juce::StringArray& args, const juce::String& flag, const juce::String& fallback)
{
    const int index = args.indexOf (flag);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
}

int main (int argc, char* argv[])
{
    // Before JUCE opens its display: every X error of the run is counted
    // (the editor command fails on any), and the display has the atoms a
    // window manager would have made when JUCE looks them up.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        countXErrors();
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        printUsage();
        return args.isEmpty() ? 2 : 0;
    }

    const auto command = args[0];
    args.remove (0);

    if (command == "info")
        return runInfo (args);
    if (command == "process")
        return runProcess (args);
    if (command == "state")
        return runState (args);
    if (command == "editor")
        return runEditor (args);

    std::cerr << "unknown command: " << command << "\n";
    printUsage();
    return 2;
}
