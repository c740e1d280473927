// One editor tick's native work on the message thread: both spectra (with the
// detailed views or without), the script, and the reply's parse and dispatch
// of ten commands.

#include "editor/BridgeReply.h"
#include "editor/TickScript.h"
#include "plugin/BrevantProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
struct NoActions : BridgeActions
{
    void saveToken (const juce::String&) override {}
    void openInBrowser (const juce::URL&) override {}
    void pickReference() override {}
    void sendSpaceToHost() override {}
    void setLevelMatchMode (int, int) override {}
    void resetLevelMatch() override {}
    void trackChanged (const juce::String&, const juce::String&, const juce::String&, const juce::String&) override {}
    void selectSlot (int, bool) override {}
    void armSlot (int, const juce::String&, const juce::String&, const juce::String&, const juce::String&) override {}
};

const char* tenCommands = R"({"cmds":[{"type":"setGain","gain":0.8},{"type":"setMonitor","source":"project"},
{"type":"setLoop","loopA":10,"loopB":20,"loop":true},{"type":"setTilt","value":2},{"type":"setSoloSteepness","db":24},
{"type":"analyzer","on":true},{"type":"setSyncToHost","on":true},{"type":"setMonitor","source":"reference"},
{"type":"setGain","gain":1},{"type":"dawState","blob":"{\"version\":1,\"loop\":[10,20]}"}],
"title":"Song","artist":"Band","url":"","art":"","token":"abc","canAdopt":true,"bridgeErr":""})";

void tick (benchmark::State& state)
{
    BrevantProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.setAnalyzer (true);
    const bool detail = state.range (0) != 0;
    processor.setAnalysisDetail (detail, 0.0, detail);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (1);
    for (int block = 0; block < 8; ++block)
    {
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, random.nextFloat() - 0.5f);
        processor.processBlock (buffer, midi);
    }

    BridgeSession session;
    NoActions actions;
    size_t scriptBytes = 0;
    for (auto _ : state)
    {
        // A tick's worth of audio (60 ms) arrives between ticks.
        state.PauseTiming();
        for (int block = 0; block < 6; ++block)
        {
            for (int i = 0; i < 512; ++i)
                buffer.setSample (0, i, random.nextFloat() - 0.5f);
            processor.processBlock (buffer, midi);
        }
        state.ResumeTiming();

        TickState tickState;
        tickState.hasAnalysis = processor.getAnalysis (tickState.analysis);
        tickState.fix = processor.getFixState();
        tickState.hostGrid = processor.getHostGrid();
        auto script = buildTickScript (tickState);
        scriptBytes = script.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (script);
        handleBridgeReply (tenCommands, session, processor, actions);
    }
    state.counters["scriptKiB"] = (double) scriptBytes / 1024.0;
}
} // namespace

BENCHMARK (tick)->Unit (benchmark::kMicrosecond)->ArgName ("detail")->Arg (0)->Arg (1);
