// Decodes one audio file into a reference clip at a target rate, as the arming
// job does, and reports the time and the clip's size. Run it under
// /usr/bin/time -v (or any whole-process timer) for peak memory; see
// bench/clip-decode.sh for the comparison with sox.
//
//   calyra-clip-decode FILE RATE [lagrange]
//
// "lagrange" runs the earlier path instead, as a yardstick: the whole file
// read at once through JUCE's reader, then 5-point Lagrange interpolation
// channel by channel.

#include "tracks/ReferenceClip.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
juce::AudioBuffer<float> lagrangePath (const juce::File& file, double rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    const int length = (int) reader->lengthInSamples;
    const int channels = (int) reader->numChannels;
    juce::AudioBuffer<float> decoded (channels, length);
    reader->read (&decoded, 0, length, 0, true, true);
    const double ratio = reader->sampleRate / rate;
    juce::AudioBuffer<float> converted (channels, std::max (1, (int) std::floor (length / ratio)));
    for (int c = 0; c < channels; ++c)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, decoded.getReadPointer (c), converted.getWritePointer (c), converted.getNumSamples(), length, 0);
    }
    return converted;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: calyra-clip-decode <audio file> <target rate> [lagrange]\n";
        return 2;
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const double rate = juce::String (argv[2]).getDoubleValue();
    const bool lagrange = argc > 3 && juce::String (argv[3]) == "lagrange";

    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::AudioBuffer<float> clip;
    juce::String error;
    if (lagrange)
        clip = lagrangePath (file, rate);
    else if (auto load = loadClip (file, rate); load.clip != nullptr)
        clip = std::move (load.clip->buffer);
    else
        error = load.error;
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    if (clip.getNumSamples() == 0)
    {
        std::cerr << "decode failed: " << file.getFullPathName() << " " << error << "\n";
        return 1;
    }

    const auto bytes = (double) clip.getNumChannels() * clip.getNumSamples() * sizeof (float);
    std::cout << clip.getNumChannels() << " ch, " << clip.getNumSamples() << " frames at " << rate << " Hz, "
              << bytes / 1048576.0 << " MiB of float samples, decoded in " << elapsed << " ms\n";
    return 0;
}
