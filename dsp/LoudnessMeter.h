#pragma once

#include "dsp/Biquad.h"

#include <array>
#include <atomic>

// Sample peak, RMS and a K-weighted loudness of one source's mono signal, plus
// the last 2048 input samples from which its spectrum is drawn.
//
// process() and resetLevels() belong to the audio thread (or to prepare);
// the read-outs and the history may be read from any thread at any time.
struct LoudnessMeter
{
    static constexpr int ringSize = 2048;

    void prepare (double newSampleRate);
    void process (const float* samples, int count);
    void resetLevels(); // levels only: filter histories and the ring stay

    float peakDb() const;
    float rmsDb() const;
    float lufs() const;

    double getSampleRate() const { return sampleRate.load(); }

    // The ring from its oldest to its newest sample. Every sample is read
    // whole; when a block is being written meanwhile, the copy may hold
    // samples of two consecutive blocks.
    void copyHistory (float* dest) const;

    std::atomic<double> sampleRate { 44100.0 };
    std::array<std::atomic<float>, ringSize> ring {};
    std::atomic<int> writeIndex { 0 }; // next position to write: the oldest sample

    std::atomic<float> peak { 0.0f };        // decaying sample peak, linear
    std::atomic<float> meanSquare { 0.0f };  // 0.3 s time constant
    std::atomic<float> kMeanSquare { 0.0f }; // K-weighted, 3 s time constant

    BiquadState shelfState;
    BiquadState hpState;
    BiquadCoeffs shelf;
    BiquadCoeffs highPass;
};
