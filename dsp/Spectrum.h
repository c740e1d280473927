#pragma once

#include "dsp/SharedConstants.h"

#include <juce_dsp/juce_dsp.h>

struct LoudnessMeter;

// The page's spectrum: 256 bands on a log axis from 20 Hz to 20 kHz, each the
// loudest FFT bin in its range, in dB (a full-scale sine reads about 0 dB,
// silence -180 dB). Computed on the message thread from a loudness meter's
// last 2048 samples.
constexpr int spectrumBands = shared::spectrumBands;
constexpr int spectrumFftOrder = 11;
constexpr int spectrumFftSize = 1 << spectrumFftOrder;

struct SpectrumBinRange
{
    int first = 1;
    int last = 1; // inclusive
};

// The FFT bins that band (0..255) reads at the given sample rate.
SpectrumBinRange spectrumBinRange (int band, double sampleRate);

// Writes spectrumBands values into bands. fft must be of order spectrumFftOrder.
void computeSpectrum (const LoudnessMeter& meter, const juce::dsp::FFT& fft, float* bands);
