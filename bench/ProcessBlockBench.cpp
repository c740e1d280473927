// Cost of the block callback at 48 kHz stereo, 512-sample blocks, reported per
// sample and as a multiple of real time (how many times faster than playback).

#include "BenchReport.h"
#include "BenchSessions.h"
#include "dsp/Biquad.h"
#include "dsp/BiquadLanes.h"
#include "plugin/BrevantProcessor.h"
#include "tracks/ReferenceClip.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Biquad section-samples per stereo frame, by stage, as the scenarios below
// configure them (the summary compares each scenario with the lane floor
// times these).
constexpr int meterSections = 4 + 8 + 4 + 8; // loudness K-weighting (2 x 2 sources), standard loudness
                                             // K-weighting (2 x 2 channels x 2), stereo low band (2 x 2),
                                             // hit detectors (2 x 4)
constexpr int soloSections = 16;             // both skirts at 96 dB/octave, per signal
constexpr int bandPeakSections = 2 * 12;     // four bands: 2 + 4 + 4 + 2 per source
constexpr int fixSections = 2 * 2 + 6 * 2 + 2; // resonance cuts, bells (both channels), mono-low side high-pass
constexpr int tiltSections = 2 * 2;

// A minute of stereo noise.
BrevantProcessor::ClipPtr minuteOfNoise()
{
    return noiseClip (rate, 60, [] (int) { return 1.0f; });
}

void prepare (BrevantProcessor& processor, bool analyse, bool monitorProject)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    processor.setAnalyzer (analyse);
    processor.setMonitor (monitorProject);
}

void processBlock (benchmark::State& state)
{
    const bool analyse = state.range (0) != 0;
    const bool monitorProject = state.range (1) != 0;
    const bool referencePlaying = state.range (2) != 0;

    BrevantProcessor processor;
    prepare (processor, analyse, monitorProject);

    if (referencePlaying)
    {
        processor.setReferenceClip (minuteOfNoise());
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

    reportFrames (state, blockSize, rate, analyse ? meterSections : 0);
}

// Every stage at once: the whole corrective chain on the project, the solo
// band at its steepest with the character shaper, tilt, level matching, and
// (with analyse) the meters and four band-peak splits. The worst case a
// session can ask of one instance; with corrective 0 only the listening aids run.
void everyStage (benchmark::State& state)
{
    const bool analyse = state.range (0) != 0;
    const bool corrective = state.range (1) != 0;

    BrevantProcessor processor;
    prepare (processor, analyse, true);
    processor.setReferenceClip (minuteOfNoise());
    processor.play (0.0, 0.0, 0.0, true, 1.0f);

    processor.setBands ({ 120.0, 500.0, 2000.0, 8000.0 });
    processor.setSolo ({ 1, 2 });
    processor.setSoloSteepness (96);
    processor.setSoloCharacter (1);
    processor.setTilt (3.0f);
    processor.setLevelMatchGains (0.8f, 0.9f, true, false);
    if (corrective)
        setEveryCorrectiveStage (processor);

    // Fresh noise every block, made before timing starts: a copy is all the
    // timed loop adds to the callback.
    constexpr int noiseBlocks = 64;
    juce::AudioBuffer<float> noise (2, blockSize * noiseBlocks);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() - 0.5f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int next = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, noise, c, next * blockSize, blockSize);
        next = (next + 1) % noiseBlocks;
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    // The solo band filters both output channels, and with analysis both
    // analysed monos too.
    const int sections = (analyse ? 4 : 2) * soloSections + tiltSections + (corrective ? fixSections : 0)
                         + (analyse ? meterSections + bandPeakSections : 0);
    reportFrames (state, blockSize, rate, sections);
}

// One biquad section on one channel: the unit every filter stage is built of.
void biquadSection (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto design = makePeak (rate, 1000.0, -6.0, 1.0);
    BiquadState filter;
    std::vector<float> input (blockSize), output (blockSize);
    juce::Random random (5);
    for (auto& x : input)
        x = random.nextFloat() - 0.5f;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            output[(size_t) i] = processBiquad (filter, design, input[(size_t) i]);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
    // A "frame" here is one section-sample.
    reportFrames (state, blockSize, rate);
}

// The floor: one section on four signals as vector lanes, over a block, in
// the tightest loop there is. Its cost per section-sample is what a filter
// stage can hope for; the summary measures every scenario against it.
void laneFloor (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto coeffs = laneCoeffs (makePeak (rate, 1000.0, -6.0, 1.0));
    BiquadLaneState filter;
    LaneScratch block;
    juce::Random random (5);
    for (auto& x : block.samples)
        x = 0.001f * (random.nextFloat() - 0.5f); // stays small under repetition

    for (auto _ : state)
    {
        runSectionOverLanes (filter, coeffs, block.samples, laneChunkFrames);
        benchmark::DoNotOptimize (block.samples);
        benchmark::ClobberMemory();
    }
    reportLaneFloor (state, 4.0 * laneChunkFrames);
}
} // namespace

BENCHMARK (processBlock)
    ->ArgNames ({ "analyse", "monitorProject", "referencePlaying" })
    ->Args ({ 0, 1, 0 })
    ->Args ({ 0, 0, 1 })
    ->Args ({ 1, 1, 0 })
    ->Args ({ 1, 0, 1 });
BENCHMARK (everyStage)->ArgNames ({ "analyse", "corrective" })->Args ({ 0, 0 })->Args ({ 0, 1 })->Args ({ 1, 1 });
BENCHMARK (biquadSection);
BENCHMARK (laneFloor);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    SummaryReporter summary;
    benchmark::RunSpecifiedBenchmarks (&summary);
    benchmark::Shutdown();
    return 0;
}
