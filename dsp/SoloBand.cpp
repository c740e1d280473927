#include "dsp/SoloBand.h"

#include <algorithm>

namespace
{
constexpr double lowestEdge = 20.0;
constexpr double highestEdge = 20000.0;
constexpr double butterworthQ = 0.70710678;
// Spans reaching this close to the ends of the audio band need no skirt there.
constexpr double highPassAbove = 25.0;
constexpr double lowPassBelow = 19000.0;
} // namespace

void designSolo (SoloDesign& design, double sampleRate, const double* bandFreqs, int numFreqs, const int* bands, int numBands)
{
    const int numEdges = numFreqs + 2;
    auto edge = [&] (int i) { return i == 0 ? lowestEdge : i == numEdges - 1 ? highestEdge : bandFreqs[i - 1]; };

    double lo = highestEdge, hi = lowestEdge;
    bool any = false;
    for (int b = 0; b < numBands; ++b)
    {
        const int i = bands[b];
        if (i < 0 || i >= numEdges - 1)
            continue;
        any = true;
        lo = std::min (lo, edge (i));
        hi = std::max (hi, edge (i + 1));
    }

    design.active = any;
    design.highPassOn = any && lo > highPassAbove;
    design.lowPassOn = any && hi < lowPassBelow;
    if (design.highPassOn)
        design.highPass = makeHighPass (sampleRate, lo, butterworthQ);
    if (design.lowPassOn)
        design.lowPass = makeLowPass (sampleRate, hi, butterworthQ);
}

int soloSectionsForSteepness (int db)
{
    return std::clamp (db / 12, 1, SoloDesign::maxSections);
}

void processSoloLanes (const SoloDesign& design, SoloLaneState& state, float* const* signals, int n, LaneScratch& scratch)
{
    const int sections = std::clamp (design.sections, 0, SoloDesign::maxSections);
    if (n <= 0 || sections == 0 || ! (design.highPassOn || design.lowPassOn))
        return;

    const BiquadLaneCoeffs highPass = laneCoeffs (design.highPass);
    const BiquadLaneCoeffs lowPass = laneCoeffs (design.lowPass);
    std::array<BiquadLaneState*, 2 * SoloDesign::maxSections> states {};
    std::array<const BiquadLaneCoeffs*, 2 * SoloDesign::maxSections> coeffs {};
    int count = 0;
    for (int k = 0; design.highPassOn && k < sections; ++k, ++count)
    {
        states[(size_t) count] = &state.highPass[(size_t) k];
        coeffs[(size_t) count] = &highPass;
    }
    for (int k = 0; design.lowPassOn && k < sections; ++k, ++count)
    {
        states[(size_t) count] = &state.lowPass[(size_t) k];
        coeffs[(size_t) count] = &lowPass;
    }

    // A skipped signal's lane runs on silence; its history is put back after.
    const Lanes4 used = Lanes4::mask (signals[0] != nullptr, signals[1] != nullptr, signals[2] != nullptr, signals[3] != nullptr);
    const SoloLaneState before = state;

    for (int offset = 0; offset < n; offset += laneChunkFrames)
    {
        const int frames = std::min (laneChunkFrames, n - offset);
        interleaveLanes (signals, offset, frames, scratch);
        runCascadeOverLanes (states.data(), coeffs.data(), count, scratch.samples, frames);
        deinterleaveLanes (scratch, signals, offset, frames);
    }

    for (int k = 0; k < SoloDesign::maxSections; ++k)
    {
        state.highPass[(size_t) k] = selectLanes (used, state.highPass[(size_t) k], before.highPass[(size_t) k]);
        state.lowPass[(size_t) k] = selectLanes (used, state.lowPass[(size_t) k], before.lowPass[(size_t) k]);
    }
}
