// Cost of the analysis at 48 kHz stereo in 512-sample blocks: every meter of
// both sources as the block callback runs them, each meter alone, and the two
// spectra the editor computes per tick. The summary after the table gives each
// per stereo sample frame and as a multiple of real time.

#include "dsp/BandPeakMeter.h"
#include "dsp/HiResSpectrum.h"
#include "dsp/HitDetector.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/Spectrum.h"
#include "dsp/StereoMeter.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

struct Signals
{
    Signals()
    {
        juce::Random random (11);
        for (int i = 0; i < blockSize; ++i)
        {
            left[(size_t) i] = 0.3f * std::sin (0.05f * (float) i) + 0.1f * (random.nextFloat() - 0.5f);
            right[(size_t) i] = 0.3f * std::sin (0.07f * (float) i) + 0.1f * (random.nextFloat() - 0.5f);
            mono[(size_t) i] = 0.5f * (left[(size_t) i] + right[(size_t) i]);
        }
    }
    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize), mono = std::vector<float> (blockSize);
};

void perStereoSample (benchmark::State& state)
{
    reportFrames (state, blockSize, rate);
}

void prepareBands (BandPeakMeter& meter, int bands)
{
    const double crossovers[] = { 200.0, 2000.0, 8000.0 };
    meter.setDecay (rate);
    meter.reset();
    meter.setBands (rate, crossovers, bands - 1);
}

// Both sources, every meter, in the block callback's order.
void analysisStages (benchmark::State& state)
{
    const juce::ScopedNoDenormals noDenormals; // as in the block callback
    const int bands = (int) state.range (0);
    const Signals in;
    StereoMeter stereo[2];
    HitDetector hitLow[2], hitHigh[2];
    BandPeakMeter bandPeaks[2];
    LoudnessMeter loudness[2];
    for (int s = 0; s < 2; ++s)
    {
        stereo[s].prepare (rate);
        hitLow[s].prepare (rate, 45.0, 110.0);
        hitHigh[s].prepare (rate, 1500.0, 5000.0);
        prepareBands (bandPeaks[s], bands);
        loudness[s].prepare (rate);
    }

    for (auto _ : state)
    {
        stereo[0].process (in.left.data(), in.right.data(), blockSize, 2);
        stereo[1].process (in.right.data(), in.left.data(), blockSize, 2);
        for (int s = 0; s < 2; ++s)
        {
            hitLow[s].process (in.mono.data(), blockSize);
            hitHigh[s].process (in.mono.data(), blockSize);
        }
        for (auto& meter : bandPeaks)
            meter.process (in.mono.data(), blockSize);
        for (auto& meter : loudness)
            meter.process (in.mono.data(), blockSize);
        benchmark::ClobberMemory();
    }
    perStereoSample (state);
}

// One meter of one source: set up once, then one block per iteration.
template <typename Meter, typename Prepare, typename Process>
void oneMeter (benchmark::State& state, Prepare prepare, Process process)
{
    const juce::ScopedNoDenormals noDenormals;
    const Signals in;
    Meter meter;
    prepare (meter);
    for (auto _ : state)
        process (meter, in);
    perStereoSample (state);
}

void stereoMeter (benchmark::State& state)
{
    oneMeter<StereoMeter> (
        state, [] (StereoMeter& m) { m.prepare (rate); },
        [] (StereoMeter& m, const Signals& in) { m.process (in.left.data(), in.right.data(), blockSize, 2); });
}

void hitDetector (benchmark::State& state)
{
    oneMeter<HitDetector> (
        state, [] (HitDetector& m) { m.prepare (rate, 45.0, 110.0); },
        [] (HitDetector& m, const Signals& in) { m.process (in.mono.data(), blockSize); });
}

void bandPeakMeter (benchmark::State& state)
{
    oneMeter<BandPeakMeter> (
        state, [&state] (BandPeakMeter& m) { prepareBands (m, (int) state.range (0)); },
        [] (BandPeakMeter& m, const Signals& in) { m.process (in.mono.data(), blockSize); });
}

void loudnessMeter (benchmark::State& state)
{
    oneMeter<LoudnessMeter> (
        state, [] (LoudnessMeter& m) { m.prepare (rate); },
        [] (LoudnessMeter& m, const Signals& in) { m.process (in.mono.data(), blockSize); });
}

// One editor tick: the reference's and the project's spectrum.
void twoSpectra (benchmark::State& state)
{
    const Signals in;
    LoudnessMeter reference, project;
    reference.prepare (rate);
    project.prepare (rate);
    for (int i = 0; i < 8; ++i)
    {
        reference.process (in.left.data(), blockSize);
        project.process (in.right.data(), blockSize);
    }
    const juce::dsp::FFT fft (spectrumFftOrder);
    float bands[2][spectrumBands];
    for (auto _ : state)
    {
        computeSpectrum (reference, fft, bands[0]);
        computeSpectrum (project, fft, bands[1]);
        benchmark::DoNotOptimize (bands);
    }
}

// One editor tick with the detailed views: 60 ms of both sources arrive, then
// both high-resolution spectra are read and both long-term averages brought
// up to date (the pushes, the audio thread's part, are a few microseconds).
void twoHiResSpectra (benchmark::State& state)
{
    const double fs = (double) state.range (0);
    const int tick = (int) (fs * 0.06);
    juce::Random random (3);
    std::vector<float> noise ((size_t) tick * 16);
    for (auto& v : noise)
        v = random.nextFloat() - 0.5f;
    SampleHistory referenceHistory, projectHistory;
    HiResSpectrum reference, project;
    float momentary[spectrumBands], average[spectrumBands];
    size_t at = 0;
    auto oneTick = [&] {
        referenceHistory.push (noise.data() + at, tick);
        projectHistory.push (noise.data() + (noise.size() - (size_t) tick - at), tick);
        at = (at + (size_t) tick) % (noise.size() - (size_t) tick);
        reference.analyse (referenceHistory, fs, momentary, average);
        project.analyse (projectHistory, fs, momentary, average);
        benchmark::DoNotOptimize (momentary);
        benchmark::DoNotOptimize (average);
    };
    for (int i = 0; i < 60; ++i) // past the layout and a full history
        oneTick();
    for (auto _ : state)
        oneTick();
}
} // namespace

BENCHMARK (analysisStages)->ArgName ("bands")->Arg (1)->Arg (4);
BENCHMARK (stereoMeter);
BENCHMARK (hitDetector);
BENCHMARK (bandPeakMeter)->ArgName ("bands")->Arg (1)->Arg (4);
BENCHMARK (loudnessMeter);
BENCHMARK (twoSpectra)->Unit (benchmark::kMicrosecond);
BENCHMARK (twoHiResSpectra)->Unit (benchmark::kMicrosecond)->ArgName ("rate")->Arg (48000)->Arg (96000)->Arg (192000);
