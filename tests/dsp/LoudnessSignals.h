#pragma once

// Signals and a driver for the standard loudness tests: tone sequences as the
// EBU loudness test signals describe them, pink noise, and both halves of the
// measurement run as the processor runs them.

#include "dsp/LoudnessR128.h"

#include <cmath>
#include <functional>
#include <vector>

namespace loudness
{
constexpr double pi = 3.141592653589793;

struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

// One stretch of a sine: its length and its peak level.
struct Tone
{
    double seconds;
    double dbfs;
};

// The same sine in both channels, its level stepping from stretch to stretch
// with the phase running on. (A stereo sine at -23 dBFS peak measures
// -23 LUFS at 1 kHz.) fadeIn, when set, raises the start over that many
// seconds: a sine that starts with a jump truly overshoots between its first
// samples.
inline Stereo tones (double rate, const std::vector<Tone>& stretches, double hz = 1000.0, double phase = 0.0,
                     double fadeIn = 0.0)
{
    Stereo s;
    size_t n = 0;
    for (const auto& t : stretches)
    {
        const double amplitude = std::pow (10.0, t.dbfs / 20.0);
        const auto end = n + (size_t) std::llround (t.seconds * rate);
        for (; n < end; ++n)
            s.left.push_back ((float) (amplitude * std::sin (2.0 * pi * hz * (double) n / rate + phase)));
    }
    const auto fade = (size_t) (fadeIn * rate);
    for (size_t i = 0; i < fade && i < s.left.size(); ++i)
        s.left[i] *= (float) (0.5 - 0.5 * std::cos (pi * (double) i / (double) fade));
    s.right = s.left;
    return s;
}

// Pink noise (-3 dB an octave) from a fixed seed, about rmsDb RMS.
inline std::vector<float> pinkNoise (size_t count, double rmsDb, uint32_t seed)
{
    std::vector<float> out (count);
    double b[7] {};
    double sumSquares = 0.0;
    for (auto& x : out)
    {
        seed = seed * 1664525u + 1013904223u;
        const double white = (double) (seed >> 8) / 8388608.0 - 1.0;
        // A sum of one-pole lows spaced in octaves (P. Kellet's refined filter).
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
        x = (float) pink;
        sumSquares += pink * pink;
    }
    const double gain = std::pow (10.0, rmsDb / 20.0) / std::sqrt (sumSquares / (double) count);
    for (auto& x : out)
        x = (float) (x * gain);
    return out;
}

// Both halves of one source's measurement, run as the processor and its
// message thread run them.
struct Measurement
{
    explicit Measurement (double rate) { feed.prepare (rate); }

    // Feeds signal in blocks (mono when mono is set) and lets the message
    // side take what is finished after every block; afterEach, when given,
    // runs then with the samples fed so far.
    void play (const Stereo& signal, int blockSize, bool mono = false,
               const std::function<void (const LoudnessR128&, size_t)>& afterEach = {})
    {
        for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
        {
            const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
            feed.process (signal.left.data() + start, signal.right.data() + start, n, mono ? 1 : 2);
            meter.update (feed);
            if (afterEach)
                afterEach (meter, start + (size_t) n);
        }
    }

    LoudnessR128Feed feed;
    LoudnessR128 meter;
};
} // namespace loudness
