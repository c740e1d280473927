#include "dsp/Spectrum.h"

#include "dsp/LoudnessMeter.h"

#include <algorithm>
#include <array>
#include <cmath>

static_assert (LoudnessMeter::ringSize == spectrumFftSize, "one FFT frame is the whole history");

namespace
{
constexpr int nyquistBin = spectrumFftSize / 2;
constexpr float magnitudeScale = 0.001953125f; // 1/512: a full-scale sine on a bin reads 0 dB

// Symmetric Hann window over the whole frame.
const std::array<float, spectrumFftSize>& hannWindow()
{
    static const auto window = []
    {
        std::array<float, spectrumFftSize> w {};
        for (int i = 0; i < spectrumFftSize; ++i)
            w[(size_t) i] = 0.5f - 0.5f * std::cos ((float) i * 6.2831855f / (float) (spectrumFftSize - 1));
        return w;
    }();
    return window;
}

// Every band's bins at one sample rate, worked out once per rate rather than
// with two pow() calls per band per spectrum.
const std::array<SpectrumBinRange, spectrumBands>& binRanges (double sampleRate)
{
    struct Layout
    {
        double rate = 0.0;
        std::array<SpectrumBinRange, spectrumBands> ranges {};
    };
    // Per thread: the editor's message thread, or a tool's own.
    thread_local Layout layout;
    if (layout.rate != sampleRate)
    {
        for (int band = 0; band < spectrumBands; ++band)
            layout.ranges[(size_t) band] = spectrumBinRange (band, sampleRate);
        layout.rate = sampleRate;
    }
    return layout.ranges;
}
} // namespace

SpectrumBinRange spectrumBinRange (int band, double sampleRate)
{
    const double n = spectrumBands;
    const double fLo = 20.0 * std::pow (1000.0, (band - 0.5) / (n - 1.0));
    const double fHi = 20.0 * std::pow (1000.0, (band + 0.5) / (n - 1.0));
    SpectrumBinRange range;
    range.first = std::clamp ((int) std::floor (fLo / sampleRate * spectrumFftSize), 1, nyquistBin);
    range.last = std::clamp ((int) std::ceil (fHi / sampleRate * spectrumFftSize), range.first, nyquistBin);
    return range;
}

void computeSpectrum (const LoudnessMeter& meter, const juce::dsp::FFT& fft, float* bands)
{
    std::array<float, 2 * spectrumFftSize> buffer {};
    meter.copyHistory (buffer.data());
    const auto& window = hannWindow();
    for (int i = 0; i < spectrumFftSize; ++i)
        buffer[(size_t) i] *= window[(size_t) i];

    fft.performFrequencyOnlyForwardTransform (buffer.data(), false);

    const auto& ranges = binRanges (meter.getSampleRate());
    for (int band = 0; band < spectrumBands; ++band)
    {
        const auto range = ranges[(size_t) band];
        float m = 0.0f;
        for (int k = range.first; k <= range.last; ++k)
        {
            // A NaN or infinite sample in the history spoils the transform;
            // such bins read as nothing rather than reach the page.
            const float magnitude = buffer[(size_t) k];
            if (std::isfinite (magnitude) && magnitude > m)
                m = magnitude;
        }
        bands[band] = 20.0f * std::log10 (m * magnitudeScale + 1e-9f);
    }
}
