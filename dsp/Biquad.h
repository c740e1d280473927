#pragma once

// Second-order sections and one-pole time constants: the building blocks of
// every filter, meter average and smoother in the processor.
//
// Designs are computed in double and stored as float; all audio-rate work,
// the state included, runs in float.

// Normalised coefficients (divided by a0, which is not stored). The default is
// the pass-through section.
struct BiquadCoeffs
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// History of one section on one channel: previous inputs, previous outputs.
struct BiquadState
{
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

// Direct form I, one sample. No denormal flushing, clipping or dither here:
// the block callback flushes denormals for the whole block.
inline float processBiquad (BiquadState& s, const BiquadCoeffs& c, float x)
{
    const float y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

inline void resetBiquad (BiquadState& s)
{
    s = BiquadState {};
}

// A NaN or infinite sample that reaches a section stays in its feedback for
// good; meters use this to notice and start that section afresh.
bool isFinite (const BiquadState& s);

// Resets s when its history is no longer finite.
void resetIfNotFinite (BiquadState& s);

enum class BiquadShape
{
    lowPass,
    highPass,
    bandPass,
    peak,
    lowShelf,
    highShelf
};

// The design frequency actually used for a request: at least 10 Hz, at most
// 0.49 of the sample rate (the lower bound is tested first, so at absurdly low
// rates the upper one wins).
double clampDesignFrequency (double sampleRate, double freqHz);

// One of the six designs at exactly freqHz, with no clamp; for fixed
// frequencies known to be safe at every usable rate. gainDb is ignored by the
// low-pass, high-pass and band-pass.
BiquadCoeffs designBiquad (BiquadShape shape, double sampleRate, double freqHz, double gainDb, double q);

// The designs with the frequency clamp. The band-pass has a constant 0 dB
// peak: its gain at freqHz is exactly 1 with zero phase.
BiquadCoeffs makeLowPass (double sampleRate, double freqHz, double q);
BiquadCoeffs makeHighPass (double sampleRate, double freqHz, double q);
BiquadCoeffs makeBandPass (double sampleRate, double freqHz, double q);
BiquadCoeffs makePeak (double sampleRate, double freqHz, double gainDb, double q);
BiquadCoeffs makeLowShelf (double sampleRate, double freqHz, double gainDb, double q);
BiquadCoeffs makeHighShelf (double sampleRate, double freqHz, double gainDb, double q);

// Per-sample one-pole coefficient for a time constant in milliseconds:
// y <- (y - x) * c + x moves y a fraction 1 - c of the way towards x.
double timeCoeff (double sampleRate, double ms);
