#include "HostRun.h"

#include <gtest/gtest.h>

namespace
{
class HostIntegration : public testing::Test
{
protected:
    juce::TemporaryFile inFile { ".wav" };
    juce::TemporaryFile outFile { ".wav" };
};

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
        "version: " CALYRA_VERSION,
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

    int seed = 1234;
    for (const auto& c : cases)
    {
        const auto input = noise (c.channels, c.length, seed++, 0.9f);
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
