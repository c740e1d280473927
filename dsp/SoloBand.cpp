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
