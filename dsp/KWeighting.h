#pragma once

#include "dsp/Biquad.h"

// The two-stage frequency weighting that standard loudness measurement puts in
// front of the mean square: a +4 dB high shelf around 1.7 kHz (the effect of
// the head) followed by a second-order high-pass around 38 Hz (the revised
// low-frequency B curve).
//
// At 48 kHz the sections reproduce the published 48 kHz coefficients. At any
// other rate they are the bilinear transforms of the analog prototypes those
// coefficients come from, each corner pre-warped, with the high-pass keeping
// the published pass-band level: the response stays within 0.01 dB of the
// 48 kHz one across the audible band from 32 to 192 kHz.
struct KWeighting
{
    BiquadCoeffs shelf;    // stage 1, runs first
    BiquadCoeffs highPass; // stage 2
};

// Designs both stages for sampleRate (in double, stored as float). Rates that
// are not above 0 are taken as 48 kHz.
KWeighting makeKWeighting (double sampleRate);
