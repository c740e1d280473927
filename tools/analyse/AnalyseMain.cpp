// calyra-analyse: measures a mix and a reference with the plug-in's own
// engine, no DAW and no window needed.
//
//   calyra-analyse --in mix.wav [--ref reference.wav] [--json out.json] [--block N]
//
// The mix runs through the processor at its own rate as a host's project
// would, the reference is decoded to that rate and played from its start as
// the editor arms it, with the analyser on; every 60 ms of audio the meters
// are read as the editor's tick reads them. At the end both sources' meters
// are printed as a table, and written as JSON with --json (- for stdout).
// Processing lasts as long as the longer of the two; the shorter is silent
// after its end (gated loudness leaves silence out; the momentary and
// short-term values are those of the last moments).

#include "AnalysisJson.h"
#include "plugin/BrevantProcessor.h"
#include "tracks/ReferenceClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
juce::String optionValue (const juce::StringArray& args, const juce::String& flag)
{
    const int index = args.indexOf (flag);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String();
}

int usage()
{
    std::cerr << "usage: calyra-analyse --in mix.wav [--ref reference.wav] [--json out.json|-] [--block N]\n";
    return 2;
}

bool readMix (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + " as audio";
        return false;
    }
    // An hour of stereo at 192 kHz is the most this tool takes in.
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 768000.0 || reader->lengthInSamples <= 0
        || reader->lengthInSamples > (juce::int64) (3600.0 * 192000.0) || reader->numChannels < 1)
    {
        error = file.getFullPathName() + " has no usable length or rate";
        return false;
    }
    rate = reader->sampleRate;
    audio.setSize (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (reader->numChannels == 1)
        audio.copyFrom (1, 0, audio, 0, 0, audio.getNumSamples()); // a mono mix on both inputs, as a DAW feeds it
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto inPath = optionValue (args, "--in"), refPath = optionValue (args, "--ref"), jsonPath = optionValue (args, "--json");
    const int block = optionValue (args, "--block").isEmpty() ? 512 : optionValue (args, "--block").getIntValue();
    if (inPath.isEmpty() || block < 1 || block > 65536)
        return usage();

    juce::AudioBuffer<float> mix;
    double rate = 48000.0;
    juce::String error;
    if (! readMix (cwd.getChildFile (inPath), mix, rate, error))
    {
        std::cerr << "calyra-analyse: " << error << "\n";
        return 1;
    }

    BrevantProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    processor.setAnalyzer (true);

    int length = mix.getNumSamples();
    if (refPath.isNotEmpty())
    {
        auto clip = loadClipFromFile (cwd.getChildFile (refPath), rate);
        if (clip == nullptr)
        {
            std::cerr << "calyra-analyse: cannot decode " << refPath << " as a reference\n";
            return 1;
        }
        length = std::max (length, clip->buffer.getNumSamples());
        processor.setReferenceClip (std::move (clip));
        processor.play (0.0, 0.0, 0.0, false, 1.0f);
    }

    // The editor reads the meters every 60 ms; so does this loop, in audio time.
    const int tick = (int) std::round (rate * 0.06);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    AnalysisSnapshot snapshot;
    for (int done = 0, sinceTick = 0; done < length; done += block)
    {
        const int n = std::min (block, length - done);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        view.clear();
        const int fromMix = juce::jlimit (0, n, mix.getNumSamples() - done);
        for (int c = 0; c < 2; ++c)
            if (fromMix > 0)
                view.copyFrom (c, 0, mix, c, done, fromMix);
        processor.processBlock (view, midi);
        if ((sinceTick += n) >= tick)
        {
            sinceTick -= tick;
            processor.getAnalysis (snapshot);
        }
    }
    processor.getAnalysis (snapshot);

    std::cout << "calyra-analyse: " << juce::String (length / rate, 1) << " s at " << rate << " Hz\n"
              << analysisToTable (snapshot);

    if (jsonPath.isNotEmpty())
    {
        const auto json = juce::JSON::toString (analysisToJson (snapshot), false, 2);
        if (jsonPath == "-")
            std::cout << json << "\n";
        else if (! cwd.getChildFile (jsonPath).replaceWithText (json + "\n"))
        {
            std::cerr << "calyra-analyse: cannot write " << jsonPath << "\n";
            return 1;
        }
    }
    return 0;
}
