#include "Commands.h"
#include "PluginLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <iostream>

namespace
{
// Mono files run in a mono layout, stereo files in stereo, as a DAW track would.
bool applyLayoutFor (juce::AudioPluginInstance& plugin, int channels, juce::String& error)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (plugin.setBusesLayout (layout))
        return true;

    error = "the plug-in refuses a " + juce::String (channels) + "-channel layout";
    return false;
}
} // namespace

int runProcess (const juce::StringArray& args)
{
    const auto inPath = optionValue (args, "--in");
    const auto outPath = optionValue (args, "--out");
    const int blockSize = optionValue (args, "--block", "512").getIntValue();
    if (args.isEmpty() || args[0].startsWith ("--") || inPath.isEmpty() || outPath.isEmpty() || blockSize <= 0)
    {
        std::cerr << "process: calyra-host process <bundle.vst3> --in in.wav --out out.wav [--block N > 0]\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (cwd.getChildFile (inPath)));
    if (reader == nullptr)
    {
        std::cerr << "process: cannot read " << inPath << "\n";
        return 1;
    }

    const int channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    const auto length = (int) reader->lengthInSamples;

    auto loaded = loadVst3 (args[0], rate, blockSize);
    juce::String error = loaded.error;
    if (loaded.instance == nullptr || ! applyLayoutFor (*loaded.instance, channels, error))
    {
        std::cerr << "process: " << error << "\n";
        return 1;
    }

    auto& plugin = *loaded.instance;
    plugin.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> audio (channels, length);
    reader->read (&audio, 0, length, 0, true, true);

    const int bufferChannels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (bufferChannels, blockSize);
    juce::MidiBuffer midi;
    // The time inside the plug-in's block calls alone, for comparing formats.
    std::chrono::steady_clock::duration inPlugin {};
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        block.setSize (bufferChannels, n, false, false, true);
        block.clear();
        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, audio, c, start, n);
        const auto before = std::chrono::steady_clock::now();
        plugin.processBlock (block, midi);
        inPlugin += std::chrono::steady_clock::now() - before;
        for (int c = 0; c < channels; ++c)
            audio.copyFrom (c, start, block, c, 0, n);
    }
    plugin.releaseResources();

    const auto outFile = cwd.getChildFile (outPath);
    outFile.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (outFile);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 32, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "process: cannot write " << outPath << "\n";
        return 1;
    }
    stream.release(); // the writer owns the stream now
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    std::cout << "processing: " << juce::String (std::chrono::duration<double, std::nano> (inPlugin).count() / std::max (1, length), 2)
              << " ns per frame in the plug-in\n";
    return 0;
}
