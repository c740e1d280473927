// calyra-analyse over generated files: the engine's meters, both sources, as
// a table and as JSON with every value under its name.
#include "HostRun.h"
#include "tests/editor/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
// A stereo 1 kHz tone at a level in dBFS, fading in over 20 ms.
juce::AudioBuffer<float> tone (double rate, double seconds, double dbfs)
{
    juce::AudioBuffer<float> audio (2, (int) (rate * seconds));
    const double amplitude = std::pow (10.0, dbfs / 20.0);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double fade = std::min (1.0, i / (0.02 * rate));
        const auto v = (float) (fade * amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate));
        audio.setSample (0, i, v);
        audio.setSample (1, i, v);
    }
    return audio;
}

HostRun runAnalyse (juce::StringArray args)
{
    args.insert (0, CALYRA_ANALYSE_PATH);
    juce::ChildProcess process;
    HostRun run;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (60000))
        run.exitCode = (int) process.getExitCode();
    return run;
}
} // namespace

TEST (AnalyseTool, MeasuresTheMixAndTheReferenceAtTheMixRate)
{
    TemporaryHome home;
    const auto mix = home.home.getChildFile ("mix.wav"), reference = home.home.getChildFile ("reference.wav");
    const auto json = home.home.getChildFile ("analysis.json");
    writeWav (mix, tone (48000.0, 10.0, -23.0), 48000.0);
    writeWav (reference, tone (44100.0, 10.0, -14.0), 44100.0); // converted to 48 kHz as the plug-in arms it

    const auto run = runAnalyse ({ "--in", mix.getFullPathName(), "--ref", reference.getFullPathName(), "--json", json.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("10.0 s at 48000 Hz")) << run.output;
    EXPECT_TRUE (run.output.contains ("Integrated")) << run.output;

    const auto result = juce::JSON::parse (json);
    for (const auto& [name, level] : { std::pair { "project", -23.0 }, std::pair { "reference", -14.0 } })
    {
        const auto source = result[name];
        EXPECT_NEAR ((double) source["integrated"], level, 0.1) << name;
        EXPECT_NEAR ((double) source["tpMax"], level, 0.1) << name;
        EXPECT_NEAR ((double) source["lra"], 0.0, 0.1) << name;
        EXPECT_NEAR ((double) source["corr"], 1.0, 0.01) << name;
        for (const char* field : { "momentary", "shortTerm", "lufs", "rms", "peak", "tp", "corrLo", "side", "sideLo", "bal", "hitLo",
                                   "hitHi", "clip", "active" })
            EXPECT_TRUE (source.hasProperty (field)) << name << " " << field;
        EXPECT_EQ (source["spectrum"].size(), 256) << name;
        EXPECT_EQ (source["bandPeak"].size(), 1) << name;
    }
}

TEST (AnalyseTool, RefusesWhatItCannotRead)
{
    TemporaryHome home;
    const auto noise = home.home.getChildFile ("noise.wav");
    juce::MemoryBlock junk (5000);
    juce::Random (3).fillBitsRandomly (junk.getData(), junk.getSize());
    noise.replaceWithData (junk.getData(), junk.getSize());

    const struct
    {
        juce::StringArray args;
        int exitCode;
    } cases[] = {
        { {}, 2 },
        { { "--in", noise.getFullPathName() }, 1 },
        { { "--in", home.home.getChildFile ("missing.wav").getFullPathName() }, 1 },
        { { "--in", noise.getFullPathName(), "--block", "0" }, 2 },
    };
    for (const auto& c : cases)
    {
        const auto run = runAnalyse (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.args.joinIntoString (" ") << "\n" << run.output;
    }
}

TEST (AnalyseTool, WritesWhatThePluginOutputsThroughMonitorSwitches)
{
    TemporaryHome home;
    const auto mix = home.home.getChildFile ("mix.wav"), reference = home.home.getChildFile ("reference.wav");
    const auto out = home.home.getChildFile ("out.wav");
    const auto mixAudio = noise (2, 3 * 48000, 1, 0.3f), referenceAudio = noise (2, 3 * 48000, 2, 0.6f);
    writeWav (mix, mixAudio, 48000.0);
    writeWav (reference, referenceAudio, 48000.0);

    const auto run = runAnalyse ({ "--in", mix.getFullPathName(), "--ref", reference.getFullPathName(), "--out", out.getFullPathName(),
                                   "--switch", "1,2", "--block", "480" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto heard = readWav (out);
    ASSERT_EQ (heard.getNumSamples(), 3 * 48000);
    // The reference, sample for sample, then the project from 1 s and the
    // reference again from 2 s, each after its 10 ms fade.
    for (const auto& [from, to, source] : { std::tuple { 0, 48000, &referenceAudio }, { 48480, 96000, &mixAudio }, { 96480, 144000, &referenceAudio } })
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < to; ++i)
                ASSERT_EQ (heard.getSample (c, i), source->getSample (c, i)) << "channel " << c << " sample " << i;
}
