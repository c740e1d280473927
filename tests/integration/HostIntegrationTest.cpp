#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
const juce::File hostExecutable (CALYRA_HOST_PATH);

// Calyra.vst3/Contents/x86_64-linux/Calyra.so -> Calyra.vst3
juce::File bundle()
{
    return juce::File (CALYRA_MODULE_PATH).getParentDirectory().getParentDirectory().getParentDirectory();
}

struct HostRun
{
    int exitCode = -1;
    juce::String output;
};

HostRun runHost (juce::StringArray args)
{
    args.insert (0, hostExecutable.getFullPathName());
    juce::ChildProcess process;
    HostRun run;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

class HostIntegration : public testing::Test
{
protected:
    juce::TemporaryFile inFile { ".wav" };
    juce::TemporaryFile outFile { ".wav" };
};

juce::AudioBuffer<float> noise (int channels, int length, juce::Random& random)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, random.nextFloat() * 1.8f - 0.9f);
    return audio;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& rate)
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
} // namespace

TEST_F (HostIntegration, ModuleExportsTheLinuxEntryPoints)
{
    juce::ChildProcess nm;
    ASSERT_TRUE (nm.start (juce::StringArray { "nm", "-D", "--defined-only", CALYRA_MODULE_PATH }));
    const auto symbols = nm.readAllProcessOutput();
    for (auto* name : { " GetPluginFactory", " ModuleEntry", " ModuleExit" })
        EXPECT_TRUE (symbols.contains (juce::String (name) + "\n")) << name;
}

TEST_F (HostIntegration, InfoShowsTheIdentityLoadedThroughTheFactory)
{
    const auto run = runHost ({ "info", bundle().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const char* expectedLines[] = {
        "name: Calyra",
        "vendor: Calyra",
        "version: 0.4.0",
        "format: VST3",
        "category: Fx|Generator|Tools",
        "inputs: Input (stereo)",
        "outputs: Output (stereo)",
        "latency: 0",
        "tail: infinite",
        "midi: none",
        "parameters: 0",
    };
    const auto lines = juce::StringArray::fromLines (run.output);
    for (auto* line : expectedLines)
        EXPECT_TRUE (lines.contains (line)) << "missing \"" << line << "\" in:\n" << run.output;
}

TEST_F (HostIntegration, ProcessPassesTheProjectThroughBitForBit)
{
    struct Case
    {
        int channels;
        double rate;
        int length;
        int block;
    };
    const Case cases[] = {
        { 2, 48000.0, 48000, 512 },
        { 1, 44100.0, 10000, 333 },
        { 2, 96000.0, 3000, 1 },
        { 2, 44100.0, 10000, 4096 },
    };

    juce::Random random (1234);
    for (const auto& c : cases)
    {
        const auto input = noise (c.channels, c.length, random);
        writeWav (inFile.getFile(), input, c.rate);
        const auto run = runHost ({ "process", bundle().getFullPathName(), "--in", inFile.getFile().getFullPathName(),
                                    "--out", outFile.getFile().getFullPathName(), "--block", juce::String (c.block) });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        double rate = 0.0;
        const auto output = readWav (outFile.getFile(), rate);
        ASSERT_EQ (output.getNumChannels(), c.channels);
        ASSERT_EQ (output.getNumSamples(), c.length);
        EXPECT_EQ (rate, c.rate);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.length; ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i))
                    << c.channels << " ch at " << c.rate << " Hz, block " << c.block << ", sample " << i;
    }
}

TEST_F (HostIntegration, StateSurvivesSaveAndRestoreAcrossInstances)
{
    for (juce::String blob : { juce::String(), juce::String ("abc"), juce::String (juce::CharPointer_UTF8 ("{\"t\":\"Mixage \xc3\xa9t\xc3\xa9 \xe6\xb7\xb7\xe9\x9f\xb3\"}")) })
    {
        juce::StringArray args { "state", bundle().getFullPathName() };
        if (blob.isNotEmpty())
            args.addArray ({ "--blob", blob });
        const auto run = runHost (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("fresh state: 0 bytes")) << run.output;
        EXPECT_TRUE (run.output.contains ("state round trip: identical")) << run.output;
    }
}

TEST_F (HostIntegration, BadInputGetsAClearError)
{
    inFile.getFile().replaceWithText ("not audio at all");
    const HostRun runs[] = {
        runHost ({ "info", "/nonexistent/Calyra.vst3" }),
        runHost ({ "process", bundle().getFullPathName(), "--in", inFile.getFile().getFullPathName(), "--out", outFile.getFile().getFullPathName() }),
        runHost ({ "process", bundle().getFullPathName(), "--in", "x.wav" }),
        runHost ({ "launch" }),
    };
    for (const auto& run : runs)
    {
        EXPECT_NE (run.exitCode, 0) << run.output;
        EXPECT_FALSE (run.output.trim().isEmpty());
    }
}
