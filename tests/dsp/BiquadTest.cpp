#include "dsp/Biquad.h"
#include "tests/dsp/DspReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

using reference::Shape;

namespace
{
constexpr double butterworthQ = 0.70710678;

// The stored float coefficients' transfer function at f, evaluated in double.
std::complex<double> digitalResponse (const BiquadCoeffs& c, double fs, double f)
{
    const auto z1 = std::polar (1.0, -2.0 * reference::pi * f / fs);
    const auto z2 = z1 * z1;
    return ((double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2) / (1.0 + (double) c.a1 * z1 + (double) c.a2 * z2);
}

double digitalDb (const BiquadCoeffs& c, double fs, double f)
{
    return reference::db (std::abs (digitalResponse (c, fs, f)));
}

BiquadCoeffs make (Shape shape, double fs, double f0, double gainDb, double q)
{
    switch (shape)
    {
        case Shape::lowPass: return makeLowPass (fs, f0, q);
        case Shape::highPass: return makeHighPass (fs, f0, q);
        case Shape::bandPass: return makeBandPass (fs, f0, q);
        case Shape::peak: return makePeak (fs, f0, gainDb, q);
        case Shape::lowShelf: return makeLowShelf (fs, f0, gainDb, q);
        case Shape::highShelf: return makeHighShelf (fs, f0, gainDb, q);
    }
    return {};
}

struct Design
{
    const char* name;
    Shape shape;
    double fs, f0, gainDb, q;
};

const Design designs[] = {
    { "low-pass 1 kHz", Shape::lowPass, 48000.0, 1000.0, 0.0, butterworthQ },
    { "low-pass 150 Hz", Shape::lowPass, 44100.0, 150.0, 0.0, butterworthQ },
    { "high-pass 38 Hz Q 0.5", Shape::highPass, 48000.0, 38.0, 0.0, 0.5 },
    { "high-pass 5 kHz", Shape::highPass, 96000.0, 5000.0, 0.0, 2.0 },
    { "band-pass 120 Hz Q 8", Shape::bandPass, 48000.0, 120.0, 0.0, 8.0 },
    { "bell -9 dB 2.5 kHz", Shape::peak, 48000.0, 2500.0, -9.0, 1.4 },
    { "bell +6 dB 300 Hz", Shape::peak, 44100.0, 300.0, 6.0, 0.3 },
    { "low shelf -3 dB 1 kHz", Shape::lowShelf, 48000.0, 1000.0, -3.0, butterworthQ },
    { "high shelf +4 dB 1500 Hz", Shape::highShelf, 48000.0, 1500.0, 4.0, 0.7071 },
};
} // namespace

TEST (Biquad, DesignsFollowTheirAnalogPrototypesAcrossTheBand)
{
    for (const auto& d : designs)
    {
        const auto c = make (d.shape, d.fs, d.f0, d.gainDb, d.q);
        for (double f : { 20.0, 60.0, 200.0, 700.0, 1000.0, 2500.0, 8000.0, 15000.0 })
            EXPECT_NEAR (digitalDb (c, d.fs, f), reference::magnitudeDb (d.shape, d.fs, d.f0, d.gainDb, d.q, f), 0.02)
                << d.name << " at " << f << " Hz";
    }
}

TEST (Biquad, NamedPointsOfTheResponses)
{
    struct Point
    {
        const char* name;
        BiquadCoeffs c;
        double fs, f, expectedDb;
    };
    const Point points[] = {
        { "low-pass at its corner", makeLowPass (48000.0, 1000.0, butterworthQ), 48000.0, 1000.0, -3.0103 },
        { "high-pass at its corner", makeHighPass (48000.0, 1000.0, butterworthQ), 48000.0, 1000.0, -3.0103 },
        { "low-pass Q 0.5 at its corner", makeLowPass (48000.0, 1000.0, 0.5), 48000.0, 1000.0, -6.0206 },
        { "low-pass far below its corner", makeLowPass (48000.0, 1000.0, butterworthQ), 48000.0, 10.0, 0.0 },
        { "band-pass at its centre", makeBandPass (48000.0, 120.0, 8.0), 48000.0, 120.0, 0.0 },
        { "bell at its centre", makePeak (48000.0, 2500.0, -9.0, 1.4), 48000.0, 2500.0, -9.0 },
        { "low shelf well below", makeLowShelf (48000.0, 1000.0, 6.0, butterworthQ), 48000.0, 5.0, 6.0 },
        { "low shelf at its corner", makeLowShelf (48000.0, 1000.0, 6.0, butterworthQ), 48000.0, 1000.0, 3.0 },
        { "high shelf at its corner", makeHighShelf (48000.0, 1000.0, -8.0, butterworthQ), 48000.0, 1000.0, -4.0 },
        { "high shelf near Nyquist", makeHighShelf (48000.0, 1000.0, -8.0, butterworthQ), 48000.0, 23900.0, -8.0 },
    };
    for (const auto& p : points)
        EXPECT_NEAR (digitalDb (p.c, p.fs, p.f), p.expectedDb, 0.01) << p.name;

    // The resonance cut subtracts the band-pass output from its input, which
    // only nulls the centre if the band-pass has zero phase there. A narrow
    // low band is as close as float coefficients allow: 0.01 Hz off at Q 12.
    for (auto [fs, f0, q, tolerance] : { std::tuple { 48000.0, 1000.0, 2.0, 1e-4 }, { 44100.0, 80.0, 12.0, 5e-3 } })
    {
        const auto centre = digitalResponse (makeBandPass (fs, f0, q), fs, f0);
        EXPECT_NEAR (centre.real(), 1.0, tolerance) << f0 << " Hz, Q " << q;
        EXPECT_NEAR (centre.imag(), 0.0, tolerance) << f0 << " Hz, Q " << q;
    }
}

TEST (Biquad, ZeroGainBellAndShelvesAreExactPassThroughs)
{
    for (const auto& c : { makePeak (48000.0, 1200.0, 0.0, 3.0), makeLowShelf (44100.0, 90.0, 0.0, 0.7071),
                           makeHighShelf (96000.0, 9000.0, 0.0, 1.41) })
    {
        EXPECT_EQ (c.b0, 1.0f);
        EXPECT_EQ (c.b1, c.a1);
        EXPECT_EQ (c.b2, c.a2);
        EXPECT_NEAR (digitalDb (c, 48000.0, 440.0), 0.0, 1e-5);
    }
}

TEST (Biquad, DesignFrequencyIsClampedToTheUsableRange)
{
    // A Q of 1/sqrt 2 puts the low-pass at -3.01 dB exactly where it was designed.
    struct Case
    {
        double fs, requested, designedAt;
    };
    const Case cases[] = {
        { 48000.0, 5.0, 10.0 },
        { 48000.0, -40.0, 10.0 },
        { 48000.0, 10.0, 10.0 },
        { 44100.0, 30000.0, 21609.0 },
        { 44100.0, 21609.0, 21609.0 },
        { 96000.0, 30000.0, 30000.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (digitalDb (makeLowPass (c.fs, c.requested, butterworthQ), c.fs, c.designedAt), -3.0103, 0.02)
            << c.requested << " Hz at " << c.fs;
}

TEST (Biquad, ProcessIsDirectFormOneInTheStoredOrder)
{
    // Impulse response from the difference equation, in double.
    const BiquadCoeffs c { 0.25f, -0.5f, 0.125f, -0.75f, 0.3125f };
    BiquadState s;
    double x[3] = { 1.0, 0.0, 0.0 }, y[3] {};
    y[0] = c.b0;
    y[1] = c.b1 * x[0] - c.a1 * y[0];
    y[2] = c.b2 * x[0] - c.a1 * y[1] - c.a2 * y[0];
    for (int n = 0; n < 3; ++n)
        EXPECT_NEAR (processBiquad (s, c, (float) x[n]), y[n], 1e-7) << "sample " << n;

    // A sine settles to the prototype's gain (its RMS over whole periods,
    // since samples miss the crests).
    const double fs = 48000.0, f = 3000.0;
    const auto lowPass = makeLowPass (fs, 2000.0, butterworthQ);
    const auto input = reference::sine (fs, f, 1.0, 9600);
    BiquadState state;
    double sumSquares = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        const double out = processBiquad (state, lowPass, input[i]);
        if (i >= 4800)
            sumSquares += out * out;
    }
    const double amplitude = std::sqrt (2.0 * sumSquares / 4800.0);
    EXPECT_NEAR (reference::db (amplitude), reference::magnitudeDb (Shape::lowPass, fs, 2000.0, 0.0, butterworthQ, f), 0.005);

    // Silence in, exact silence out.
    BiquadState quiet;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (processBiquad (quiet, makePeak (48000.0, 100.0, 12.0, 4.0), 0.0f), 0.0f);
}

TEST (Biquad, TimeCoeffReachesOneMinusOneOverEAfterItsTimeConstant)
{
    for (auto [fs, ms] : { std::pair { 48000.0, 10.0 }, { 44100.0, 300.0 }, { 96000.0, 1.5 } })
    {
        const auto c = (float) timeCoeff (fs, ms);
        const int samples = (int) std::lround (fs * ms * 0.001);
        float y = 0.0f;
        for (int i = 0; i < samples; ++i)
            y = (y - 1.0f) * c + 1.0f;
        EXPECT_NEAR (y, 1.0 - std::exp (-1.0), 1e-3) << ms << " ms at " << fs;
    }
}
