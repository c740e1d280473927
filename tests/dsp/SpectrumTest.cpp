#include "dsp/LoudnessMeter.h"
#include "dsp/Spectrum.h"
#include "tests/dsp/DspReference.h"

#include <gtest/gtest.h>

namespace
{
// The bins band i reads: its edges half a band either side of 20 * 1000^(i/255) Hz.
std::pair<int, int> expectedBins (int band, double fs)
{
    const double lo = 20.0 * std::pow (1000.0, (band - 0.5) / 255.0);
    const double hi = 20.0 * std::pow (1000.0, (band + 0.5) / 255.0);
    const int first = std::clamp ((int) std::floor (lo / fs * 2048.0), 1, 1024);
    return { first, std::clamp ((int) std::ceil (hi / fs * 2048.0), first, 1024) };
}

std::vector<float> spectrumOf (const std::vector<float>& signal, double fs)
{
    LoudnessMeter meter;
    meter.prepare (fs);
    meter.process (signal.data(), (int) signal.size());
    juce::dsp::FFT fft (spectrumFftOrder);
    std::vector<float> bands (spectrumBands);
    computeSpectrum (meter, fft, bands.data());
    return bands;
}
} // namespace

TEST (Spectrum, BandsReadTheBinsUnderThem)
{
    for (int band = 0; band < spectrumBands; ++band)
        for (double fs : { 44100.0, 48000.0, 96000.0 })
        {
            const auto range = spectrumBinRange (band, fs);
            const auto [first, last] = expectedBins (band, fs);
            ASSERT_EQ (range.first, first) << band << " at " << fs;
            ASSERT_EQ (range.last, last) << band << " at " << fs;
        }

    // The low end at 48 kHz: bin 1 is 23.4 Hz wide, so many bands share it.
    for (int band = 0; band <= 5; ++band)
        EXPECT_EQ (spectrumBinRange (band, 48000.0).last, 1) << band;
    for (int band = 6; band <= 30; ++band)
    {
        EXPECT_EQ (spectrumBinRange (band, 48000.0).first, 1) << band;
        EXPECT_EQ (spectrumBinRange (band, 48000.0).last, 2) << band;
    }
}

TEST (Spectrum, FullScaleSineOnABinReadsZeroDecibelsWhereThatBinIs)
{
    for (auto [fs, bin] : { std::pair { 48000.0, 100 }, { 44100.0, 37 }, { 96000.0, 400 } })
    {
        const double f = bin * fs / 2048.0;
        // Several earlier blocks, so the ring holds the newest 2048 samples.
        const auto bands = spectrumOf (reference::sine (fs, f, 1.0, 5000), fs);
        int containing = 0;
        for (int band = 0; band < spectrumBands; ++band)
        {
            const auto [first, last] = expectedBins (band, fs);
            if (first <= bin && bin <= last)
            {
                ++containing;
                // Hann's coherent gain is 0.5 and 1/512 scales the 2048-point
                // transform's N/2; the symmetric window adds -0.004 dB.
                EXPECT_NEAR (bands[(size_t) band], 0.0, 0.02) << "band " << band << " at " << fs;
            }
            else if (last < bin - 2 || first > bin + 2)
            {
                EXPECT_LT (bands[(size_t) band], -60.0f) << "band " << band << " at " << fs;
            }
        }
        EXPECT_GT (containing, 0);
    }
}

TEST (Spectrum, SilenceReadsMinus180EverywhereAndBadSamplesNeverReachThePage)
{
    for (const auto& bands : { spectrumOf (std::vector<float> (2048, 0.0f), 48000.0), spectrumOf ({}, 44100.0) })
        for (float v : bands)
            ASSERT_NEAR (v, -180.0f, 1e-3);

    for (float bad : { std::nanf (""), std::numeric_limits<float>::infinity() })
    {
        auto signal = reference::sine (48000.0, 1000.0, 0.5, 2048);
        signal[1000] = bad;
        for (float v : spectrumOf (signal, 48000.0))
            ASSERT_TRUE (std::isfinite (v));
    }
}
