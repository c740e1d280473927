#include "dsp/HiResSpectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int standardSize = 2048; // the standard spectrum's window: the scale's reference
constexpr double lowToMidHz = 300.0, midToHighHz = 1000.0;
constexpr double blendOctaves = 0.25; // each side of a region boundary
constexpr double silentMeanSquare = 1e-10; // -100 dBFS: such a window is left out of the average

// Symmetric Hann, as the standard spectrum uses.
std::vector<float> hann (int size)
{
    std::vector<float> w ((size_t) size);
    for (int i = 0; i < size; ++i)
        w[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (size - 1)));
    return w;
}

double sumOfSquares (const std::vector<float>& w)
{
    double s = 0.0;
    for (float v : w)
        s += (double) v * v;
    return s;
}

// Integral of the unit hat max(0, 1 - |t|) from -1 to t, for t in [-1, 1].
double hatArea (double t)
{
    t = std::clamp (t, -1.0, 1.0);
    return t - t * std::abs (t) * 0.5 + 0.5;
}

float toDb (double power)
{
    return (float) (10.0 * std::log10 (power + 1e-18));
}
} // namespace

// One window length: its transform, its share of each band, and its
// long-term sums.
struct HiResSpectrum::Region
{
    int size = 0, hop = 0, order = 0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;
    double powerScale = 1.0; // |X|^2 to power per standard bin

    std::vector<float> power; // the latest window's bins 0..size/2

    // Long-term sums per bin, their weight, the windows in them, and where
    // the next window ends in the history.
    std::vector<double> sum;
    double weight = 0.0;
    double decay = 1.0;
    std::uint64_t windows = 0;
    std::uint64_t nextEnd = 0;

    // Per band: this region's share (0..1) and the band's edges in bins.
    std::array<double, bands> share {}, lo {}, hi {};
    // Per band: the mean over the band of the power interpolated between
    // bins, as weights on bins (meanBins[meanFrom[b] .. meanFrom[b + 1])).
    std::vector<int> meanFrom, meanBins;
    std::vector<double> meanWeights;

    int nyquist() const { return size / 2; }

    // Between two bins, a straight line in dB: the curve between a tone's
    // bins and its neighbour's stays as deep as the window's response, where
    // a straight line in power would fill the dip between two close tones.
    double interpolatedDb (const float* p, double bin) const
    {
        const int k = std::min ((int) bin, nyquist() - 1);
        const double frac = bin - k;
        constexpr double tiny = 1e-30;
        const double below = std::max ((double) p[k], tiny), above = std::max ((double) p[k + 1], tiny);
        return below * std::pow (above / below, frac);
    }

    // The loudest point of band b in the latest window.
    double loudest (int b) const
    {
        const float* p = power.data();
        double m = std::max (interpolatedDb (p, lo[(size_t) b]), interpolatedDb (p, hi[(size_t) b]));
        const int last = std::min ((int) std::ceil (hi[(size_t) b]) - 1, nyquist());
        for (int k = (int) std::floor (lo[(size_t) b]) + 1; k <= last; ++k)
            m = std::max (m, (double) p[k]);
        return m;
    }

    // The mean power over band b in the long-term average.
    double mean (int b) const
    {
        double s = 0.0;
        for (int j = meanFrom[(size_t) b]; j < meanFrom[(size_t) b + 1]; ++j)
            s += meanWeights[(size_t) j] * sum[(size_t) meanBins[(size_t) j]];
        return s / weight;
    }
};

HiResSpectrum::HiResSpectrum() = default;
HiResSpectrum::~HiResSpectrum() = default;

double HiResSpectrum::bandCentreHz (int band)
{
    return 20.0 * std::pow (1000.0, band / (double) (bands - 1));
}

std::array<int, 3> HiResSpectrum::windowSizes (double sampleRate)
{
    // Bins about 3 Hz wide in the lows at any rate, within the history.
    int longest = 16384;
    while (longest < SampleHistory::capacity / 2 && sampleRate > 50000.0 * (longest / 16384))
        longest *= 2;
    return { longest, longest / 4, longest / 8 };
}

void HiResSpectrum::layOut (double sampleRate, const SampleHistory& history)
{
    rate = sampleRate;
    regions.clear();
    const auto sizes = windowSizes (sampleRate);
    const double standardPower = sumOfSquares (hann (standardSize));
    scratch.assign ((size_t) sizes[0] * 2, 0.0f);

    for (int r = 0; r < 3; ++r)
    {
        auto region = std::make_unique<Region>();
        Region& g = *region;
        g.size = sizes[(size_t) r];
        g.hop = g.size / 2;
        g.order = juce::roundToInt (std::log2 (g.size));
        g.fft = std::make_unique<juce::dsp::FFT> (g.order);
        g.window = hann (g.size);
        // White noise reads the same in every region: scale by the ratio of
        // window powers, and by 1/512^2 as the standard spectrum does.
        g.powerScale = standardPower / sumOfSquares (g.window) / (512.0 * 512.0);
        g.power.assign ((size_t) g.nyquist() + 1, 0.0f);
        g.sum.assign ((size_t) g.nyquist() + 1, 0.0);

        const double binHz = sampleRate / g.size;
        g.meanFrom.assign (1, 0);
        for (int b = 0; b < bands; ++b)
        {
            const double logF = std::log2 (bandCentreHz (b));
            const double low = std::clamp ((std::log2 (lowToMidHz) + blendOctaves - logF) / (2 * blendOctaves), 0.0, 1.0);
            const double high = std::clamp ((logF - std::log2 (midToHighHz) + blendOctaves) / (2 * blendOctaves), 0.0, 1.0);
            g.share[(size_t) b] = r == 0 ? low : r == 2 ? high : 1.0 - low - high;

            const double fLo = 20.0 * std::pow (1000.0, (b - 0.5) / (bands - 1));
            const double fHi = 20.0 * std::pow (1000.0, (b + 0.5) / (bands - 1));
            const double a = std::clamp (fLo / binHz, 0.0, (double) g.nyquist());
            const double z = std::clamp (fHi / binHz, a, (double) g.nyquist());
            g.lo[(size_t) b] = a;
            g.hi[(size_t) b] = z;

            if (z - a < 1e-9)
            {
                // Above Nyquist: the band is one point.
                const int k = std::min ((int) a, g.nyquist() - 1);
                g.meanBins.insert (g.meanBins.end(), { k, k + 1 });
                g.meanWeights.insert (g.meanWeights.end(), { 1.0 - (a - k), a - k });
            }
            else
            {
                for (int k = (int) std::floor (a); k <= std::min ((int) std::ceil (z), g.nyquist()); ++k)
                {
                    const double w = (hatArea (z - k) - hatArea (a - k)) / (z - a);
                    if (w > 0.0)
                    {
                        g.meanBins.push_back (k);
                        g.meanWeights.push_back (w);
                    }
                }
            }
            g.meanFrom.push_back ((int) g.meanBins.size());
        }
        regions.push_back (std::move (region));
    }
    setAverageWindow (windowSeconds);
    reset (history);
}

void HiResSpectrum::reset (const SampleHistory& history)
{
    const auto now = history.written();
    lastWritten = now;
    for (auto& region : regions)
    {
        std::fill (region->sum.begin(), region->sum.end(), 0.0);
        region->weight = 0.0;
        region->windows = 0;
        region->nextEnd = now + (std::uint64_t) region->size;
    }
}

void HiResSpectrum::setAverageWindow (double seconds)
{
    windowSeconds = std::isfinite (seconds) && seconds > 0.0 ? std::clamp (seconds, 1.0, 600.0) : 0.0;
    for (auto& region : regions)
        region->decay = windowSeconds > 0.0 ? std::exp (-region->hop / (windowSeconds * rate)) : 1.0;
}

bool HiResSpectrum::transform (Region& g, const SampleHistory& history, std::uint64_t end, bool gate)
{
    // Before the history holds a whole window, its start is silence.
    const int have = (int) std::min<std::uint64_t> (end, (std::uint64_t) g.size);
    float* x = scratch.data();
    std::fill (x, x + g.size - have, 0.0f);
    if (! history.copy (end, have, x + g.size - have))
        return false;

    if (gate)
    {
        // Four running sums side by side (a gate needs no more precision); a
        // NaN or infinite sample makes the sum so, and the window is left out.
        float part[4] = {};
        for (int i = 0; i < g.size; i += 4)
            for (int j = 0; j < 4; ++j)
                part[j] += x[i + j] * x[i + j];
        const double ms = ((double) part[0] + part[1] + part[2] + part[3]) / g.size;
        if (! (ms >= silentMeanSquare && std::isfinite (ms)))
            return false;
    }

    for (int i = 0; i < g.size; ++i)
        x[i] *= g.window[(size_t) i];
    std::fill (x + g.size, x + 2 * g.size, 0.0f);
    g.fft->performRealOnlyForwardTransform (x, true);

    const float scale = (float) g.powerScale;
    float* power = g.power.data();
    for (int k = 0; k <= g.nyquist(); ++k)
    {
        const float re = x[2 * k], im = x[2 * k + 1];
        const float p = (re * re + im * im) * scale;
        // A NaN or infinite sample spoils the transform: such bins read as nothing.
        power[k] = p <= std::numeric_limits<float>::max() ? p : 0.0f;
    }
    return true;
}

void HiResSpectrum::catchUp (Region& g, const SampleHistory& history)
{
    const std::uint64_t now = history.written();
    // Windows that have scrolled out of the history are missed: start again
    // from the oldest one still there, with a hop's margin for the writer.
    const auto reach = (std::uint64_t) (SampleHistory::capacity - g.size - g.hop);
    if (now > g.nextEnd && now - g.nextEnd > reach)
        g.nextEnd = now - reach;

    for (; g.nextEnd <= now; g.nextEnd += (std::uint64_t) g.hop)
    {
        if (! transform (g, history, g.nextEnd, true))
            continue;
        for (int k = 0; k <= g.nyquist(); ++k)
            g.sum[(size_t) k] = g.sum[(size_t) k] * g.decay + g.power[(size_t) k];
        g.weight = g.weight * g.decay + 1.0;
        ++g.windows;
    }
}

double HiResSpectrum::analyse (const SampleHistory& history, double sampleRate, float* momentary, float* average)
{
    if (! (sampleRate > 0.0))
        sampleRate = 44100.0;
    if (sampleRate != rate || regions.empty())
        layOut (sampleRate, history);

    const std::uint64_t now = history.written();
    if (now < lastWritten) // the history started again
        reset (history);
    lastWritten = now;

    for (auto& region : regions)
        catchUp (*region, history);

    // The latest window of every region; one that was overwritten while
    // being read shows silence this once.
    for (auto& region : regions)
        if (! transform (*region, history, now, false))
            std::fill (region->power.begin(), region->power.end(), 0.0f);

    for (int b = 0; b < bands; ++b)
    {
        double latest = 0.0, mean = 0.0;
        bool averaged = true;
        for (const auto& region : regions)
        {
            const double share = region->share[(size_t) b];
            if (share <= 0.0)
                continue;
            latest += share * region->loudest (b);
            if (region->weight > 0.0)
                mean += share * region->mean (b);
            else
                averaged = false;
        }
        momentary[b] = toDb (latest);
        average[b] = averaged ? toDb (mean) : floorDb;
    }

    const Region& finest = *regions.back();
    const double seconds = (double) finest.windows * finest.hop / rate;
    return windowSeconds > 0.0 ? std::min (seconds, windowSeconds) : seconds;
}
