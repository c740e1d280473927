#pragma once

#include "dsp/Biquad.h"
#include "dsp/BiquadLanes.h"

#include <array>

// A pair of shelves around 1 kHz that cut the lows and lift the highs by the
// same amount.
struct TiltDesign
{
    BiquadCoeffs lowShelf;
    BiquadCoeffs highShelf;
    bool on = false;
};

// |value| dB, at most 24; off at 0.05 dB or less. The sign is not used.
TiltDesign makeTiltDesign (double sampleRate, float value);

// Low shelf, then high shelf: two states per channel.
using TiltState = std::array<BiquadState, 2>;

inline float processTilt (const TiltDesign& design, TiltState& state, float x)
{
    return processBiquad (state[1], design.highShelf, processBiquad (state[0], design.lowShelf, x));
}

// Both shelves on a stereo pair side by side (lanes 0 and 1), in place; a null
// right channel is skipped and its history left as it was.
void processTiltStereo (const TiltDesign& design, std::array<BiquadLaneState, 2>& state, float* left, float* right, int n);
