#pragma once

// True-peak level of one channel: the largest magnitude of the signal
// reconstructed between its samples, estimated by oversampling with the
// standard 48-tap interpolation filter (four phases of twelve taps).
//
// Below 96 kHz every sample gives four interpolated points; from 96 kHz up to
// below 192 kHz two of the four phases suffice (points half a sample apart);
// at 192 kHz and above the samples themselves are dense enough. The samples'
// own magnitudes always count too, so a true peak never reads below the sample
// peak (the interpolated points sit 1/8 sample off the sample instants).
//
// Audio thread; allocation-free. One detector per channel: the last eleven
// samples carry over from block to block, so any split into blocks gives the
// same result.
struct TruePeakDetector
{
    static constexpr int maxPhases = 4;
    static constexpr int taps = 12;

    // Picks the oversampling for the rate and clears the history.
    void prepare (double sampleRate);
    void reset();

    // Starts a measurement at the next sample: the interpolated points that
    // lie before it are left out (the samples before it still shape the
    // points after it, as they shape the signal there).
    void startHere();

    // Largest interpolated or sample magnitude of the block (linear, 0 for an
    // empty block). A NaN never raises it; a block that is not finite leaves
    // the history cleared afterwards.
    float process (const float* samples, int count);

    int oversampling() const { return phases; }

    int phases = maxPhases; // interpolated points per sample: 4, 2 or 1 (none)
    // phaseTaps[p][k][lane]: tap k of phase p (k = 0 multiplies the oldest of
    // twelve samples), repeated across four lanes for the vector loop.
    alignas (16) float phaseTaps[maxPhases][taps][4] {};
    float history[taps - 1] {}; // the last eleven samples, oldest first
    int uncounted = 0;          // next samples whose points lie before startHere()
};
