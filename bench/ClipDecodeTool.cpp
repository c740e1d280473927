// Decodes one audio file into a reference clip at a target rate, as the arming
// job does, and reports the time and the clip's size. Run it under
// /usr/bin/time -v (or any whole-process timer) for peak memory; see
// bench/clip-decode.sh for the comparison with sox.

#include "tracks/ReferenceClip.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: calyra-clip-decode <audio file> <target rate>\n";
        return 2;
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const double rate = juce::String (argv[2]).getDoubleValue();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto clip = loadClipFromFile (file, rate);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    if (clip == nullptr)
    {
        std::cerr << "decode failed: " << file.getFullPathName() << "\n";
        return 1;
    }

    const auto bytes = (double) clip->buffer.getNumChannels() * clip->buffer.getNumSamples() * sizeof (float);
    std::cout << clip->buffer.getNumChannels() << " ch, " << clip->buffer.getNumSamples() << " frames at " << rate
              << " Hz, " << bytes / 1048576.0 << " MiB of float samples, decoded in " << elapsed << " ms\n";
    return 0;
}
