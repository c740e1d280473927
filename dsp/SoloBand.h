#pragma once

#include "dsp/Biquad.h"
#include "dsp/BiquadLanes.h"
#include "dsp/SharedConstants.h"

#include <array>
#include <cstddef>

// The solo band: the monitored signal band-limited to the span of the selected
// bands, with Butterworth skirts of 12 dB/octave per section.
struct SoloDesign
{
    static constexpr int maxSections = shared::maxSoloSections;

    bool highPassOn = false;
    BiquadCoeffs highPass;
    bool lowPassOn = false;
    BiquadCoeffs lowPass;
    int sections = 2;
    bool active = false;
};

// Filter history of one signal: every section of both skirts.
struct SoloFilterState
{
    std::array<BiquadState, SoloDesign::maxSections> highPass {};
    std::array<BiquadState, SoloDesign::maxSections> lowPass {};
};

// Remakes the design for the selected bands. Band i spans edges[i] to
// edges[i + 1] of [20, bandFreqs..., 20000]; invalid indices are skipped and
// a span of several bands covers everything from the lowest to the highest
// selected edge. A skirt that is not needed keeps its previous coefficients.
void designSolo (SoloDesign& design, double sampleRate, const double* bandFreqs, int numFreqs, const int* bands, int numBands);

// Sections for a steepness in dB/octave: 12 dB each, 1 to 8.
int soloSectionsForSteepness (int db);

inline float processSolo (const SoloDesign& design, SoloFilterState& state, float x)
{
    if (design.highPassOn)
        for (int s = 0; s < design.sections; ++s)
            x = processBiquad (state.highPass[(std::size_t) s], design.highPass, x);
    if (design.lowPassOn)
        for (int s = 0; s < design.sections; ++s)
            x = processBiquad (state.lowPass[(std::size_t) s], design.lowPass, x);
    return x;
}

// Every section's history for four signals side by side.
struct SoloLaneState
{
    std::array<BiquadLaneState, SoloDesign::maxSections> highPass {};
    std::array<BiquadLaneState, SoloDesign::maxSections> lowPass {};
};

// processSolo on up to four signals at once, in place, any block length; each
// signal's samples come out exactly as processSolo makes them. A null signal
// is skipped and its lane's history left as it was.
void processSoloLanes (const SoloDesign& design, SoloLaneState& state, float* const* signals, int n, LaneScratch& scratch);
