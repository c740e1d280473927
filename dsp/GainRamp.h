#pragma once

#include <cmath>

// A linear gain ramp over n samples: the first sample gets start, each next
// one the previous gain plus (end - start) / n, accumulated in float.
inline void applyGainRamp (float* samples, int n, float start, float end)
{
    if (n <= 0)
        return;
    if (start == end)
    {
        for (int i = 0; i < n; ++i)
            samples[i] *= start;
        return;
    }
    const float increment = (end - start) / (float) n;
    float gain = start;
    for (int i = 0; i < n; ++i)
    {
        samples[i] *= gain;
        gain += increment;
    }
}

inline float dbToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}
