#include "dsp/KWeighting.h"

#include <cmath>

namespace
{
constexpr double pi = 3.141592653589793;

// Analog prototypes fitted to the published 48 kHz sections: corner, Q and,
// for the shelf, its gain in dB and the exponent that sets the mid-band gain
// of its numerator.
constexpr double shelfHz = 1681.974450955533;
constexpr double shelfGainDb = 3.999843853973347;
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfMidExponent = 0.4996667741545416;
constexpr double highPassHz = 38.13547087602444;
constexpr double highPassQ = 0.5003270373238773;
} // namespace

KWeighting makeKWeighting (double sampleRate)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    KWeighting k;

    {
        const double K = std::tan (pi * shelfHz / rate);
        const double high = std::pow (10.0, shelfGainDb / 20.0);
        const double mid = std::pow (high, shelfMidExponent);
        const double a0 = 1.0 + K / shelfQ + K * K;
        k.shelf.b0 = (float) ((high + mid * K / shelfQ + K * K) / a0);
        k.shelf.b1 = (float) (2.0 * (K * K - high) / a0);
        k.shelf.b2 = (float) ((high - mid * K / shelfQ + K * K) / a0);
        k.shelf.a1 = (float) (2.0 * (K * K - 1.0) / a0);
        k.shelf.a2 = (float) ((1.0 - K / shelfQ + K * K) / a0);
    }
    {
        // The published section keeps its numerator at 1, -2, 1 instead of
        // dividing it by a0 as well, which lifts its pass band by a0 (0.04 dB
        // at 48 kHz), and the -0.691 dB offset counts on that lift. a0 depends
        // on the rate, so here the numerator is the 48 kHz a0 over this a0:
        // the pass band then matches the published one at any rate.
        const auto a0At = [] (double r)
        {
            const double K = std::tan (pi * highPassHz / r);
            return 1.0 + K / highPassQ + K * K;
        };
        const double K = std::tan (pi * highPassHz / rate);
        const double a0 = a0At (rate);
        const double lift = a0At (48000.0) / a0;
        k.highPass.b0 = (float) lift;
        k.highPass.b1 = (float) (-2.0 * lift);
        k.highPass.b2 = (float) lift;
        k.highPass.a1 = (float) (2.0 * (K * K - 1.0) / a0);
        k.highPass.a2 = (float) ((1.0 - K / highPassQ + K * K) / a0);
    }
    return k;
}
