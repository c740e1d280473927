#include "dsp/HiResSpectrum.h"
#include "tests/dsp/DspReference.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace
{
constexpr int bands = HiResSpectrum::bands;

struct Reading
{
    std::vector<float> momentary = std::vector<float> (bands), average = std::vector<float> (bands);
    double seconds = 0.0;
};

// Pushes the signal in 60 ms pieces, reading both spectra after each as the
// editor's tick does.
Reading feed (HiResSpectrum& analyser, SampleHistory& history, const std::vector<float>& signal, double fs)
{
    Reading r;
    const int tick = (int) std::round (fs * 0.06);
    for (size_t done = 0; done < signal.size(); done += (size_t) tick)
    {
        history.push (signal.data() + done, (int) std::min<size_t> ((size_t) tick, signal.size() - done));
        r.seconds = analyser.analyse (history, fs, r.momentary.data(), r.average.data());
    }
    return r;
}

// The scale's reference: the power a unit-variance white noise reads per bin
// of a 2048-point symmetric Hann transform scaled by 1/512.
double whiteNoiseReading()
{
    double s = 0.0;
    for (int i = 0; i < 2048; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / 2047.0);
        s += w * w;
    }
    return s / (512.0 * 512.0);
}

double bandEdgeHz (double band)
{
    return 20.0 * std::pow (1000.0, band / 255.0);
}

int nearestBand (double hz)
{
    return (int) std::lround (std::log (hz / 20.0) / std::log (1000.0) * 255.0);
}

std::vector<float> whiteNoise (double rms, int count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> normal (0.0f, (float) rms);
    std::vector<float> x ((size_t) count);
    for (auto& v : x)
        v = normal (rng);
    return x;
}
} // namespace

TEST (HiResSpectrum, ToneStandsAtTheWindowsGainAndFallsTwentyDbWithinASixthOfAnOctave)
{
    // The window of each region at 48 kHz and at 96 kHz (twice as long, so the
    // bins stay as wide in Hz); a sine of amplitude 0.5 reads -6 dB plus the
    // window's gain over the standard 2048 points, less up to 1.5 dB when it
    // falls between bins.
    struct Case
    {
        double fs, hz;
        int window;
    };
    const Case cases[] = {
        { 48000.0, 100.0, 16384 }, { 44100.0, 100.0, 16384 }, { 96000.0, 100.0, 32768 }, { 48000.0, 57.0, 16384 },
        { 48000.0, 550.0, 4096 },  { 96000.0, 550.0, 8192 },  { 48000.0, 5000.0, 2048 }, { 44100.0, 12345.0, 2048 },
    };
    for (const auto& c : cases)
    {
        SampleHistory history;
        HiResSpectrum analyser;
        const auto r = feed (analyser, history, reference::sine (c.fs, c.hz, 0.5, (int) c.fs), c.fs);
        const auto peak = std::max_element (r.momentary.begin(), r.momentary.end());
        const int peakBand = (int) (peak - r.momentary.begin());
        const double expected = 20.0 * std::log10 (0.5) + 10.0 * std::log10 (c.window / 2048.0);
        EXPECT_NEAR (peakBand, nearestBand (c.hz), 1) << c.hz << " Hz at " << c.fs;
        EXPECT_LE (*peak, expected + 0.1) << c.hz << " Hz at " << c.fs;
        EXPECT_GE (*peak, expected - 1.5) << c.hz << " Hz at " << c.fs;

        if (c.hz < 100.0)
            continue; // below 100 Hz a sixth of an octave is less than the window's main lobe
        for (int b = 0; b < bands; ++b)
        {
            const double octaves = std::abs (std::log2 (HiResSpectrum::bandCentreHz (b) / c.hz));
            if (octaves >= 1.0 / 6.0)
            {
                ASSERT_LE (r.momentary[(size_t) b], *peak - 20.0f) << "band " << b << " for " << c.hz << " Hz at " << c.fs;
            }
        }
    }
}

TEST (HiResSpectrum, SixtyAndSeventyHertzAreTwoPeaks)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        auto signal = reference::sine (fs, 60.0, 0.25, (int) fs);
        const auto other = reference::sine (fs, 70.0, 0.25, (int) fs, 0, 1.0);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] += other[i];
        SampleHistory history;
        HiResSpectrum analyser;
        const auto r = feed (analyser, history, signal, fs);

        float low = -200.0f, high = -200.0f, dip = 0.0f;
        for (int b = 0; b < bands; ++b)
        {
            const double hz = HiResSpectrum::bandCentreHz (b);
            const float v = r.momentary[(size_t) b];
            if (hz > 57.0 && hz < 63.0)
                low = std::max (low, v);
            if (hz > 67.0 && hz < 73.0)
                high = std::max (high, v);
            if (hz > 63.0 && hz < 67.0)
                dip = std::min (dip, v);
        }
        EXPECT_LE (dip, std::min (low, high) - 6.0f) << fs;
    }
}

TEST (HiResSpectrum, LongTermAverageOfPinkNoiseReadsItsLevelInEveryBand)
{
    // One period of pink noise made in the frequency domain: every line from
    // 10 Hz to 22 kHz with power proportional to 1/f and a random phase, so
    // its power density is known exactly.
    constexpr double fs = 48000.0;
    constexpr int order = 19, n = 1 << order; // 10.9 s
    std::vector<float> x (2 * (size_t) n, 0.0f);
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * juce::MathConstants<double>::pi);
    const double lineHz = fs / n;
    double inverseSum = 0.0;
    for (int k = 1; k < n / 2; ++k)
    {
        const double f = k * lineHz;
        if (f < 10.0 || f > 22000.0)
            continue;
        const double a = 1.0 / std::sqrt (f), p = phase (rng);
        x[2 * (size_t) k] = (float) (a * std::cos (p));
        x[2 * (size_t) k + 1] = (float) (a * std::sin (p));
        inverseSum += 1.0 / f;
    }
    juce::dsp::FFT (order).performRealOnlyInverseTransform (x.data());
    x.resize ((size_t) n);
    double meanSquare = 0.0;
    for (float v : x)
        meanSquare += (double) v * v;
    meanSquare /= n;
    const double scale = 0.1 / std::sqrt (meanSquare); // -20 dBFS RMS
    for (auto& v : x)
        v = (float) (v * scale);
    const double variance = 0.01;

    SampleHistory history;
    HiResSpectrum analyser;
    const std::vector<float> tenSeconds (x.begin(), x.begin() + (ptrdiff_t) (10 * fs));
    const auto r = feed (analyser, history, tenSeconds, fs);
    EXPECT_NEAR (r.seconds, 10.0 - 0.06, 0.1) << "from the first read on";

    // The power of one line at f is variance * (1/f) / inverseSum; a band
    // reads its mean power density over its width, per standard bin.
    for (int b = 0; b < bands; ++b)
    {
        const double lo = bandEdgeHz (b - 0.5), hi = bandEdgeHz (b + 0.5);
        const double meanInverseF = std::log (hi / lo) / (hi - lo);
        const double density = variance * meanInverseF / inverseSum / lineHz; // per Hz, one-sided
        const double expected = 10.0 * std::log10 (density * fs / 2.0 * whiteNoiseReading());
        ASSERT_NEAR (r.average[(size_t) b], expected, 1.0) << "band " << b << " (" << HiResSpectrum::bandCentreHz (b) << " Hz)";
    }
}

TEST (HiResSpectrum, AverageLeavesSilenceOutFollowsItsWindowAndStartsAfreshOnReset)
{
    constexpr double fs = 48000.0;
    SampleHistory history;
    HiResSpectrum analyser;
    auto meanOf = [] (const std::vector<float>& v) { return std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size(); };
    const double noiseDb = 10.0 * std::log10 (0.01 * whiteNoiseReading()); // white noise at -20 dBFS RMS

    // Five seconds of noise with a NaN in them, then five of silence.
    auto noise = whiteNoise (0.1, (int) (5 * fs), 1);
    noise[100000] = std::numeric_limits<float>::quiet_NaN();
    auto r = feed (analyser, history, noise, fs);
    r = feed (analyser, history, std::vector<float> ((size_t) (5 * fs), 0.0f), fs);
    for (float v : r.momentary)
        ASSERT_TRUE (std::isfinite (v));
    // Less the windows that held the NaN.
    EXPECT_NEAR (r.seconds, 5.0, 0.1);
    EXPECT_NEAR (meanOf (r.average), noiseDb, 0.3);

    // Ten seconds more arrive while nobody reads (a stalled window): what is
    // still in the history counts, the rest is missed.
    const auto unseen = whiteNoise (0.1, (int) (10 * fs), 2);
    history.push (unseen.data(), (int) unseen.size());
    r = feed (analyser, history, std::vector<float> (4800, 0.0f), fs);
    EXPECT_GT (r.seconds, 7.0);
    EXPECT_LT (r.seconds, 8.0);
    EXPECT_NEAR (meanOf (r.average), noiseDb, 0.3);

    // Over a one-second window, a 12 dB quieter noise takes over.
    analyser.setAverageWindow (1.0);
    r = feed (analyser, history, whiteNoise (0.025, (int) (8 * fs), 3), fs);
    EXPECT_NEAR (meanOf (r.average), noiseDb - 12.0, 0.5);
    EXPECT_DOUBLE_EQ (r.seconds, 1.0);

    analyser.reset (history);
    r = feed (analyser, history, std::vector<float> (100, 0.0f), fs);
    EXPECT_EQ (r.seconds, 0.0);
    for (float v : r.average)
        ASSERT_EQ (v, HiResSpectrum::floorDb);
}
