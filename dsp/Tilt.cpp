#include "dsp/Tilt.h"
#include "dsp/SharedConstants.h"

#include <algorithm>
#include <cmath>

TiltDesign makeTiltDesign (double sampleRate, float value)
{
    TiltDesign design;
    const float a = std::min (std::abs (value), shared::maxTiltDb);
    design.on = a > 0.05f;
    if (design.on)
    {
        const double f = std::min (0.49 * sampleRate, 1000.0);
        design.lowShelf = makeLowShelf (sampleRate, f, -a, 0.70710678);
        design.highShelf = makeHighShelf (sampleRate, f, a, 0.70710678);
    }
    return design;
}

void processTiltStereo (const TiltDesign& design, std::array<BiquadLaneState, 2>& state, float* left, float* right, int n)
{
    const BiquadLaneCoeffs lowShelf = laneCoeffs (design.lowShelf);
    const BiquadLaneCoeffs highShelf = laneCoeffs (design.highShelf);
    auto s = state;
    for (int i = 0; i < n; ++i)
        storeStereoFrame (processBiquadLanes (s[1], highShelf, processBiquadLanes (s[0], lowShelf, stereoFrame (left, right, i))), left, right, i);

    const Lanes4 used = Lanes4::mask (true, right != nullptr, false, false);
    state[0] = selectLanes (used, s[0], state[0]);
    state[1] = selectLanes (used, s[1], state[1]);
}
