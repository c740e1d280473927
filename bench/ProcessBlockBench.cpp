// Cost of the block callback at 48 kHz stereo, 512-sample blocks, reported per
// sample and as a multiple of real time (how many times faster than playback).

#include "plugin/BrevantProcessor.h"
#include "tracks/ReferenceClip.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void processBlock (benchmark::State& state)
{
    const bool analyse = state.range (0) != 0;
    const bool monitorProject = state.range (1) != 0;
    const bool referencePlaying = state.range (2) != 0;

    BrevantProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    processor.setAnalyzer (analyse);
    processor.setMonitor (monitorProject);

    if (referencePlaying)
    {
        // A minute of stereo noise, looping.
        BrevantProcessor::ClipPtr clip (new BrevantProcessor::Clip());
        clip->sampleRate = rate;
        clip->buffer.setSize (2, (int) rate * 60);
        juce::Random noise (3);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < clip->buffer.getNumSamples(); ++i)
                clip->buffer.setSample (c, i, noise.nextFloat() - 0.5f);
        processor.setReferenceClip (clip);
        processor.play (0.0, 0.0, 0.0, true, 1.0f);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) samples);
    // kIsRate divides by the measured CPU seconds and kInvert turns that over:
    // seconds per sample frame (both channels), printed with an SI prefix (n = ns).
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio processed per second of wall time.
    state.counters["x_realtime"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (processBlock)
    ->ArgNames ({ "analyse", "monitorProject", "referencePlaying" })
    ->Args ({ 0, 1, 0 })
    ->Args ({ 0, 0, 1 })
    ->Args ({ 1, 1, 0 })
    ->Args ({ 1, 0, 1 });

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
