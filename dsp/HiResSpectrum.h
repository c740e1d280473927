#pragma once

#include "dsp/SampleHistory.h"
#include "dsp/SharedConstants.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A finer spectrum of one source than the standard one, on the same 256 log
// bands: below about 300 Hz from a 16384-sample window (2.9 Hz bins at
// 48 kHz), in the mids from 4096 samples, above about 1 kHz from 2048, with
// the windows growing with the sample rate so that a bin stays as wide in Hz.
// Neighbouring regions are blended over half an octave.
//
// Scale: power per bin of the standard spectrum (fs / 2048 Hz wide, Hann
// window, full-scale sine on a bin at 0 dB). Broadband audio therefore reads
// alike on both spectra and at every frequency, the way a mix is judged; a
// steady pure tone that a longer window resolves stands taller by that
// window's gain (+9 dB from the 16384-sample window at 48 kHz).
//
// Two read-outs:
// - momentary: the loudest point of each band in the latest window of each
//   region (between bins the level is interpolated in dB, so no band repeats
//   its neighbour's value and the dip between two close tones stays);
// - long-term average: every stretch of the signal in windows overlapping by
//   half, power averaged per bin since the last reset (or exponentially over
//   a chosen time), each band the mean of the power interpolated linearly
//   between bins over its width (so noise reads its level per band unbiased). Silent windows (below -100 dBFS) are left out, so a stopped
//   transport does not pull the average down. It covers what was analysed:
//   windows that scroll out of the history between two calls are missed.
//
// Message thread only (or one tool thread): it reads a SampleHistory that the
// audio thread writes.
class HiResSpectrum
{
public:
    static constexpr int bands = shared::spectrumBands;
    static constexpr float floorDb = -180.0f;

    HiResSpectrum();
    ~HiResSpectrum();

    // The long-term average starts afresh from the history's next sample.
    void reset (const SampleHistory& history);
    // 0: since the last reset; otherwise an exponential average over about
    // that many seconds (1 to 600).
    void setAverageWindow (double seconds);

    // Brings the average up to date with history and writes both read-outs
    // (bands values each, dB). Returns the seconds of audio in the average.
    double analyse (const SampleHistory& history, double sampleRate, float* momentary, float* average);

    // Band i's centre frequency, Hz.
    static double bandCentreHz (int band);
    // The window length of each region at a sample rate, longest first.
    static std::array<int, 3> windowSizes (double sampleRate);

private:
    struct Region;
    void layOut (double sampleRate, const SampleHistory& history);
    void catchUp (Region& region, const SampleHistory& history);
    bool transform (Region& region, const SampleHistory& history, std::uint64_t end, bool gate);

    double rate = 0.0;
    double windowSeconds = 0.0;
    std::uint64_t lastWritten = 0;
    std::vector<std::unique_ptr<Region>> regions;
    std::vector<float> scratch; // one window's samples, then its transform
};
