#include "dsp/Crossfade.h"

#include <algorithm>
#include <cmath>

void prepareCrossfade (Crossfade& fade, double sampleRate, double seconds, bool equalPower)
{
    fade.length = std::max (1, (int) std::lround ((sampleRate > 0.0 ? sampleRate : 44100.0) * seconds));
    fade.equalPower = equalPower;
    fade.settle();
}

int fadeSamplesInBlock (const Crossfade& fade, int numSamples)
{
    return std::clamp (fade.length - fade.position, 0, std::max (0, numSamples));
}

void mixChannel (const Crossfade& fade, const float* from, const float* to, float* out, int numSamples)
{
    const int count = fadeSamplesInBlock (fade, numSamples);
    const double step = 1.0 / (double) fade.length;
    constexpr double quarterTurn = 1.5707963267948966;
    for (int i = 0; i < count; ++i)
    {
        // Sample centres, so a fade of n samples is symmetric in time.
        const double t = ((double) (fade.position + i) + 0.5) * step;
        const double toGain = fade.equalPower ? std::sin (t * quarterTurn) : t;
        const double fromGain = fade.equalPower ? std::cos (t * quarterTurn) : 1.0 - t;
        const double fromSample = from != nullptr ? from[i] : 0.0;
        const double toSample = to != nullptr ? to[i] : 0.0;
        out[i] = (float) (fromSample * fromGain + toSample * toGain);
    }
}

void advance (Crossfade& fade, int numSamples)
{
    fade.position += fadeSamplesInBlock (fade, numSamples);
}
