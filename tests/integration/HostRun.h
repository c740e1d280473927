#pragma once

// Running calyra-host against the freshly built bundle, and the WAV files it
// reads and writes.
#include "tests/support/ClipFixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdlib>

// Calyra.vst3/Contents/x86_64-linux/Calyra.so -> Calyra.vst3
inline juce::File bundle()
{
    return juce::File (CALYRA_MODULE_PATH).getParentDirectory().getParentDirectory().getParentDirectory();
}

struct HostRun
{
    int exitCode = -1; // -1 when it did not start or did not end within two minutes
    juce::String output;
};

// Runs calyra-host with the arguments and waits for it; with serviceOrigin
// the plug-in in it talks to that service instead of the default one.
inline HostRun runHost (juce::StringArray args, const juce::String& serviceOrigin = {})
{
    args.insert (0, CALYRA_HOST_PATH);
    if (serviceOrigin.isNotEmpty())
        setenv ("CALYRA_SERVICE_ORIGIN", serviceOrigin.toRawUTF8(), 1);
    juce::ChildProcess process;
    const bool started = process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (serviceOrigin.isNotEmpty())
        unsetenv ("CALYRA_SERVICE_ORIGIN");

    HostRun run;
    if (! started)
        return run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (120000))
        run.exitCode = (int) process.getExitCode();
    return run;
}

// Stereo noise of the given peak, from a seeded generator.
inline juce::AudioBuffer<float> noise (int channels, int length, int seed, float peak)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, (random.nextFloat() - 0.5f) * (2.0f * peak));
    return audio;
}

// 32-bit float WAV, as calyra-host writes it.
inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// The whole file, or an empty buffer when it cannot be read.
inline juce::AudioBuffer<float> readWav (const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    double rate = 0.0;
    return readWav (file, rate);
}

// The host's output ends with a second of a fixture track (ClipFixtures) at
// 48 kHz: every sample of both channels the track's own, consecutive, from
// wherever the track had got to (a mono track's one channel on both).
inline void expectLastSecondIsTrack (const juce::AudioBuffer<float>& out, int trackLength, const juce::String& transcript,
                                     int trackChannels = 2)
{
    ASSERT_EQ (out.getNumChannels(), 2) << transcript;
    const int from = out.getNumSamples() - 48000;
    ASSERT_GT (from, 0);
    const int trackIndex = juce::roundToInt (out.getSample (0, from) * 1048576.0f) - 1;
    ASSERT_GT (trackIndex, 0) << "the reference never played:\n" << transcript;
    ASSERT_LT (trackIndex + 48000, trackLength);
    int mismatches = 0;
    for (int i = 0; i < 48000; ++i)
        for (int c = 0; c < 2; ++c)
            mismatches += out.getSample (c, from + i) != clipSampleValue (std::min (c, trackChannels - 1), trackIndex + i) ? 1 : 0;
    EXPECT_EQ (mismatches, 0);
}
