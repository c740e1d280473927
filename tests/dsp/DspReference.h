#pragma once

// Independent expectations for the DSP tests: analog prototypes of the six
// filter shapes evaluated at the bilinear-warped frequency, and simple signals.

#include "dsp/Biquad.h"

#include <cmath>
#include <complex>
#include <vector>

namespace reference
{
constexpr double pi = 3.141592653589793;

using Shape = BiquadShape;

// Response at f of the prototype with corner f0, mapped to the digital domain
// by the bilinear transform with its warp fixed at f0.
inline std::complex<double> response (Shape shape, double fs, double f0, double gainDb, double q, double f)
{
    const std::complex<double> s (0.0, std::tan (pi * f / fs) / std::tan (pi * f0 / fs));
    const double A = std::pow (10.0, gainDb / 40.0);
    const double rootA = std::sqrt (A);
    switch (shape)
    {
        case Shape::lowPass: return 1.0 / (s * s + s / q + 1.0);
        case Shape::highPass: return s * s / (s * s + s / q + 1.0);
        case Shape::bandPass: return (s / q) / (s * s + s / q + 1.0);
        case Shape::peak: return (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
        case Shape::lowShelf: return A * (s * s + (rootA / q) * s + A) / (A * s * s + (rootA / q) * s + 1.0);
        case Shape::highShelf: return A * (A * s * s + (rootA / q) * s + 1.0) / (s * s + (rootA / q) * s + A);
    }
    return 1.0;
}

inline double magnitudeDb (Shape shape, double fs, double f0, double gainDb, double q, double f)
{
    return 20.0 * std::log10 (std::abs (response (shape, fs, f0, gainDb, q, f)));
}

inline double gainOf (Shape shape, double fs, double f0, double q, double f)
{
    return std::abs (response (shape, fs, f0, 0.0, q, f));
}

inline double db (double linear)
{
    return 20.0 * std::log10 (linear);
}

// amplitude * sin(2 pi f n / fs + phase) for n = first .. first + count - 1.
inline std::vector<float> sine (double fs, double f, double amplitude, int count, int first = 0, double phase = 0.0)
{
    std::vector<float> out ((size_t) count);
    for (int i = 0; i < count; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * f * (first + i) / fs + phase));
    return out;
}
} // namespace reference
