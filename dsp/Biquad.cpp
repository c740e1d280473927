#include "dsp/Biquad.h"

#include <algorithm>
#include <cmath>

bool isFinite (const BiquadState& s)
{
    return std::isfinite (s.x1) && std::isfinite (s.x2) && std::isfinite (s.y1) && std::isfinite (s.y2);
}

void resetIfNotFinite (BiquadState& s)
{
    if (! isFinite (s))
        resetBiquad (s);
}

double clampDesignFrequency (double sampleRate, double freqHz)
{
    if (freqHz < 10.0)
        return 10.0;
    return std::min (freqHz, 0.49 * sampleRate);
}

BiquadCoeffs designBiquad (BiquadShape shape, double sampleRate, double freqHz, double gainDb, double q)
{
    const double w = 6.283185307179586 * freqHz / sampleRate;
    const double cs = std::cos (w);
    const double sn = std::sin (w);
    const double alpha = sn / (2.0 * q);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    switch (shape)
    {
        case BiquadShape::lowPass:
            b0 = (1.0 - cs) / 2.0;
            b1 = 1.0 - cs;
            b2 = (1.0 - cs) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cs;
            a2 = 1.0 - alpha;
            break;
        case BiquadShape::highPass:
            b0 = (1.0 + cs) / 2.0;
            b1 = -(1.0 + cs);
            b2 = (1.0 + cs) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cs;
            a2 = 1.0 - alpha;
            break;
        case BiquadShape::bandPass:
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cs;
            a2 = 1.0 - alpha;
            break;
        case BiquadShape::peak:
        {
            const double A = std::pow (10.0, gainDb / 40.0);
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cs;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cs;
            a2 = 1.0 - alpha / A;
            break;
        }
        case BiquadShape::lowShelf:
        {
            const double A = std::pow (10.0, gainDb / 40.0);
            const double beta = 2.0 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1.0) - (A - 1.0) * cs + beta);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs);
            b2 = A * ((A + 1.0) - (A - 1.0) * cs - beta);
            a0 = (A + 1.0) + (A - 1.0) * cs + beta;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs);
            a2 = (A + 1.0) + (A - 1.0) * cs - beta;
            break;
        }
        case BiquadShape::highShelf:
        {
            const double A = std::pow (10.0, gainDb / 40.0);
            const double beta = 2.0 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1.0) + (A - 1.0) * cs + beta);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cs);
            b2 = A * ((A + 1.0) + (A - 1.0) * cs - beta);
            a0 = (A + 1.0) - (A - 1.0) * cs + beta;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cs);
            a2 = (A + 1.0) - (A - 1.0) * cs - beta;
            break;
        }
    }

    return { (float) (b0 / a0), (float) (b1 / a0), (float) (b2 / a0), (float) (a1 / a0), (float) (a2 / a0) };
}

BiquadCoeffs makeLowPass (double sampleRate, double freqHz, double q)
{
    return designBiquad (BiquadShape::lowPass, sampleRate, clampDesignFrequency (sampleRate, freqHz), 0.0, q);
}

BiquadCoeffs makeHighPass (double sampleRate, double freqHz, double q)
{
    return designBiquad (BiquadShape::highPass, sampleRate, clampDesignFrequency (sampleRate, freqHz), 0.0, q);
}

BiquadCoeffs makeBandPass (double sampleRate, double freqHz, double q)
{
    return designBiquad (BiquadShape::bandPass, sampleRate, clampDesignFrequency (sampleRate, freqHz), 0.0, q);
}

BiquadCoeffs makePeak (double sampleRate, double freqHz, double gainDb, double q)
{
    return designBiquad (BiquadShape::peak, sampleRate, clampDesignFrequency (sampleRate, freqHz), gainDb, q);
}

BiquadCoeffs makeLowShelf (double sampleRate, double freqHz, double gainDb, double q)
{
    return designBiquad (BiquadShape::lowShelf, sampleRate, clampDesignFrequency (sampleRate, freqHz), gainDb, q);
}

BiquadCoeffs makeHighShelf (double sampleRate, double freqHz, double gainDb, double q)
{
    return designBiquad (BiquadShape::highShelf, sampleRate, clampDesignFrequency (sampleRate, freqHz), gainDb, q);
}

double timeCoeff (double sampleRate, double ms)
{
    return std::exp (-1.0 / (sampleRate * ms * 0.001));
}
