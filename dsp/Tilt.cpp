#include "dsp/Tilt.h"

#include <algorithm>
#include <cmath>

TiltDesign makeTiltDesign (double sampleRate, float value)
{
    TiltDesign design;
    const float a = std::min (std::abs (value), 24.0f);
    design.on = a > 0.05f;
    if (design.on)
    {
        const double f = std::min (0.49 * sampleRate, 1000.0);
        design.lowShelf = makeLowShelf (sampleRate, f, -a, 0.70710678);
        design.highShelf = makeHighShelf (sampleRate, f, a, 0.70710678);
    }
    return design;
}
