// calyra-analyse: measures a mix and a reference with the plug-in's own
// engine, no DAW and no window needed.
//
//   calyra-analyse --in mix.wav [--ref reference.wav] [--json out.json] [--block N]
//                  [--out out.wav] [--switch T1,T2,...]
//
// The mix runs through the processor at its own rate as a host's project
// would, the reference is decoded to that rate and played from its start as
// the editor arms it, with the analyser on; every 60 ms of audio the meters
// are read as the editor's tick reads them. At the end both sources' meters
// are printed as a table, and written as JSON with --json (- for stdout).
// Processing lasts as long as the longer of the two; the shorter is silent
// after its end (gated loudness leaves silence out; the momentary and
// short-term values are those of the last moments). --out writes what the
// plug-in outputs (the reference while it is monitored, as it starts) as
// 32-bit float WAV; --switch toggles the monitored source at those seconds.
//
//   calyra-analyse --decode track.mp3 --rate 48000 --out clip.wav
//
// writes the clip exactly as the plug-in would hold it as a reference at that
// rate (32-bit float WAV), or says why the file is refused (exit code 1).

#include "AnalysisJson.h"
#include "plugin/BrevantProcessor.h"
#include "tracks/ReferenceClip.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <vector>

namespace
{
juce::String optionValue (const juce::StringArray& args, const juce::String& flag)
{
    const int index = args.indexOf (flag);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String();
}

int usage()
{
    std::cerr << "usage: calyra-analyse --in mix.wav [--ref reference.wav] [--json out.json|-] [--block N]"
                 " [--out out.wav] [--switch SECONDS,...]\n"
                 "       calyra-analyse --decode track --rate HZ [--out clip.wav]\n";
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
bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream->openedOk() ? wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0) : nullptr);
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

int decodeOnly (const juce::File& cwd, const juce::String& path, double rate, const juce::String& outPath)
{
    if (! (rate > 0.0))
        return usage();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto load = loadClip (cwd.getChildFile (path), rate);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    if (load.clip == nullptr)
    {
        std::cerr << "calyra-analyse: " << path << " refused: " << load.error << "\n";
        return 1;
    }
    const auto& buffer = load.clip->buffer;
    std::cout << path << ": " << buffer.getNumChannels() << " ch, " << buffer.getNumSamples() << " frames at " << rate << " Hz, "
              << juce::String ((double) buffer.getNumChannels() * buffer.getNumSamples() * 4.0 / 1048576.0, 1) << " MiB, decoded in "
              << juce::String (elapsed, 0) << " ms\n";
    if (outPath.isNotEmpty() && ! writeFloatWav (cwd.getChildFile (outPath), buffer, rate))
    {
        std::cerr << "calyra-analyse: cannot write " << outPath << "\n";
        return 1;
    }
    return 0;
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
    const auto outPath = optionValue (args, "--out");
    if (args.contains ("--decode"))
        return decodeOnly (cwd, optionValue (args, "--decode"), optionValue (args, "--rate").getDoubleValue(), outPath);
    std::vector<double> switches;
    for (const auto& at : juce::StringArray::fromTokens (optionValue (args, "--switch"), ",", {}))
    {
        if (! at.containsOnly ("0123456789.") || at.isEmpty())
            return usage();
        switches.push_back (at.getDoubleValue());
    }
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
    // The JSON carries the high-resolution spectra and the whole run's
    // long-term averages as well.
    if (jsonPath.isNotEmpty())
        processor.setAnalysisDetail (true, 0.0, false);

    int length = mix.getNumSamples();
    if (refPath.isNotEmpty())
    {
        auto load = loadClip (cwd.getChildFile (refPath), rate);
        auto clip = load.clip;
        if (clip == nullptr)
        {
            std::cerr << "calyra-analyse: " << refPath << " refused as a reference: " << load.error << "\n";
            return 1;
        }
        length = std::max (length, clip->buffer.getNumSamples());
        processor.setReferenceClip (std::move (clip));
        processor.play (0.0, 0.0, 0.0, false, 1.0f);
    }

    // The editor reads the meters every 60 ms; so does this loop, in audio time.
    const int tick = (int) std::round (rate * 0.06);
    juce::AudioBuffer<float> buffer (2, block);
    juce::AudioBuffer<float> output (outPath.isNotEmpty() ? 2 : 0, outPath.isNotEmpty() ? length : 0);
    juce::MidiBuffer midi;
    AnalysisSnapshot snapshot;
    size_t nextSwitch = 0;
    for (int done = 0, sinceTick = 0; done < length; done += block)
    {
        // A switch lands at the start of the block it falls in, as a host's
        // message thread reaches the audio thread.
        for (; nextSwitch < switches.size() && switches[nextSwitch] * rate < done + block; ++nextSwitch)
            processor.setMonitor (! processor.monitorProject.load());
        const int n = std::min (block, length - done);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        view.clear();
        const int fromMix = juce::jlimit (0, n, mix.getNumSamples() - done);
        for (int c = 0; c < 2; ++c)
            if (fromMix > 0)
                view.copyFrom (c, 0, mix, c, done, fromMix);
        processor.processBlock (view, midi);
        for (int c = 0; c < output.getNumChannels(); ++c)
            output.copyFrom (c, done, view, c, 0, n);
        if ((sinceTick += n) >= tick)
        {
            sinceTick -= tick;
            processor.getAnalysis (snapshot);
        }
    }
    processor.getAnalysis (snapshot);

    std::cout << "calyra-analyse: " << juce::String (length / rate, 1) << " s at " << rate << " Hz\n"
              << analysisToTable (snapshot);

    if (outPath.isNotEmpty())
    {
        if (! writeFloatWav (cwd.getChildFile (outPath), output, rate))
        {
            std::cerr << "calyra-analyse: cannot write " << outPath << "\n";
            return 1;
        }
    }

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
