#pragma once

#include "dsp/Biquad.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// Stereo image and peaks of one source: correlation and side level over the
// full band and below 150 Hz, left/right balance, a 4x oversampled true peak
// and a count of clip events.
//
// process() and reset() belong to the audio thread (or to prepare); the
// read-outs are atomics that any thread may read at any time.
struct StereoMeter
{
    // The smoothed means, in publishing order. L', R' are the channels after
    // the 150 Hz low-pass; M = (L+R)/2, S = (L-R)/2.
    enum Mean
    {
        lr,
        ll,
        rr,
        mm,
        ss,
        lowLr,
        lowLl,
        lowRr,
        lowMm,
        lowSs,
        numMeans
    };

    static constexpr int phases = 4;
    static constexpr int taps = 8;

    void prepare (double sampleRate);
    void process (const float* left, const float* right, int count, int numChannels);
    void reset();

    float mean (Mean which) const { return means[(std::size_t) which].load(); }
    float correlation() const;
    float correlationLow() const;
    float sideDb() const;
    float sideLowDb() const;
    float balanceDb() const;
    float truePeakDb() const;
    int32_t clipCount() const { return clipEvents.load(); }

    std::array<std::atomic<float>, numMeans> means {};
    std::atomic<float> truePeak { 0.0f }; // held, decaying, linear
    std::atomic<int32_t> clipEvents { 0 };

    // Audio thread only.
    float smoothingStep = 0.0f; // per sample, 1 s time constant
    float truePeakDecay = 1.0f; // per sample, 0.35 s time constant
    BiquadCoeffs lowPass;
    std::array<BiquadState, 2> lowState {};
    float interpolation[phases][taps] {};
    float history[2][taps] {}; // per channel, newest first
    std::array<int, 2> clipRun {};

private:
    // Largest interpolated magnitude of one channel's block; moves its history on.
    float truePeakOf (int channel, const float* x, int count);
};
