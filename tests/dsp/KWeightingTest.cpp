#include "dsp/KWeighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.141592653589793;

// The published 48 kHz sections: stage 1 (shelf), stage 2 (high-pass),
// as b0, b1, b2, a1, a2 with a0 = 1.
constexpr double published[2][5] = {
    { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 },
    { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 },
};

std::complex<double> responseOf (const double (&c)[5], double fs, double f)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * f / fs);
    return (c[0] + c[1] * z1 + c[2] * z1 * z1) / (1.0 + c[3] * z1 + c[4] * z1 * z1);
}

std::complex<double> responseOf (const BiquadCoeffs& b, double fs, double f)
{
    const double c[5] = { b.b0, b.b1, b.b2, b.a1, b.a2 };
    return responseOf (c, fs, f);
}

double publishedDb (double f)
{
    return 20.0 * std::log10 (std::abs (responseOf (published[0], 48000.0, f) * responseOf (published[1], 48000.0, f)));
}
} // namespace

TEST (KWeighting, At48kHzTheSectionsAreThePublishedOnes)
{
    const KWeighting k = makeKWeighting (48000.0);
    const BiquadCoeffs* stages[2] = { &k.shelf, &k.highPass };
    for (int s = 0; s < 2; ++s)
    {
        const float got[5] = { stages[s]->b0, stages[s]->b1, stages[s]->b2, stages[s]->a1, stages[s]->a2 };
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (got[i], published[s][i], 2e-7) << "stage " << s + 1 << ", coefficient " << i;
    }
}

TEST (KWeighting, EveryRateWeighsTheAudibleBandAsThe48kHzSectionsDo)
{
    // A design re-used at the wrong rate is off by whole dB; bilinear designs
    // that drop the published high-pass's pass-band lift read 0.02 dB low at
    // 96 kHz and 0.03 dB low at 192 kHz. Stored as float, the high-pass moves
    // its corner a little at high rates, which shows only on its slope: up to
    // 0.03 dB at 20 Hz.
    for (double fs : { 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        const KWeighting k = makeKWeighting (fs);
        for (double f : { 20.0, 40.0, 100.0, 500.0, 1000.0, 1700.0, 3000.0, 6000.0, 10000.0, 15000.0 })
        {
            const double db = 20.0 * std::log10 (std::abs (responseOf (k.shelf, fs, f) * responseOf (k.highPass, fs, f)));
            EXPECT_NEAR (db, publishedDb (f), f < 30.0 ? 0.04 : 0.01) << f << " Hz at " << fs;
        }
    }
}
