#include "tracks/ReferenceClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A full-scale tone at any rate, computed in double precision.
class ToneReader : public juce::AudioFormatReader
{
public:
    ToneReader (double rate, juce::int64 length, double frequency, double level)
        : juce::AudioFormatReader (nullptr, "tone"), hz (frequency), amplitude (level)
    {
        sampleRate = rate;
        numChannels = 1;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
    {
        auto* dest = reinterpret_cast<float*> (destChannels[0]);
        for (int i = 0; i < numSamples; ++i)
            dest[startOffsetInDestBuffer + i] = (float) (amplitude * std::sin (2.0 * pi * hz * (double) (startSampleInFile + i) / sampleRate));
        return true;
    }

    double hz, amplitude;
};

struct ToneFit
{
    double levelDb;    // fitted amplitude against the source's
    double delay;      // output samples the tone lags by
    double residualDb; // everything that is not the tone, relative to it
};

// Least-squares fit of a sine and cosine at the known frequency over the
// clip's interior, then what is left over: images, aliases, noise.
ToneFit fitTone (const juce::AudioBuffer<float>& clip, double rate, double frequency, double amplitude, int edge)
{
    const double w = 2.0 * pi * frequency / rate;
    double ss = 0, cc = 0, sc = 0, sy = 0, cy = 0;
    for (int n = edge; n < clip.getNumSamples() - edge; ++n)
    {
        const double s = std::sin (w * n), c = std::cos (w * n), y = clip.getSample (0, n);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        sy += s * y;
        cy += c * y;
    }
    const double det = ss * cc - sc * sc;
    const double a = (sy * cc - cy * sc) / det, b = (cy * ss - sy * sc) / det;

    double residual = 0;
    int count = 0;
    for (int n = edge; n < clip.getNumSamples() - edge; ++n, ++count)
    {
        const double e = clip.getSample (0, n) - (a * std::sin (w * n) + b * std::cos (w * n));
        residual += e * e;
    }
    const double level = std::hypot (a, b);
    return { 20.0 * std::log10 (level / amplitude), -std::atan2 (b, a) / w,
             10.0 * std::log10 ((residual / count) / (level * level / 2.0)) };
}
} // namespace

// Rate pairs a reference meets in practice, tones across the band: the tone
// keeps its level (flat passband), its timing (no delay) and nothing else is
// added (images and aliases far below it).
TEST (ClipConversionFidelity, TonesKeepTheirLevelAndTimingAndGainNothing)
{
    const struct
    {
        double from, to;
    } pairs[] = { { 44100, 48000 }, { 48000, 44100 }, { 96000, 48000 }, { 22050, 48000 } };
    const double tones[] = { 1000, 10000, 15000, 19500 };
    const double amplitude = 0.999;

    for (const auto& pair : pairs)
        for (const double tone : tones)
        {
            if (tone > 0.45 * std::min (pair.from, pair.to))
                continue; // above what both rates carry
            ToneReader reader (pair.from, (juce::int64) (1.5 * pair.from), tone, amplitude);
            const auto clip = makeClipFromReader (reader, pair.to);
            ASSERT_NE (clip, nullptr);
            ASSERT_EQ (clip->buffer.getNumSamples(), (int) std::floor (1.5 * pair.from / (pair.from / pair.to)));

            const auto fit = fitTone (clip->buffer, pair.to, tone, amplitude, 6000);
            std::printf ("%6.0f -> %6.0f Hz, %5.0f Hz tone: level %+.5f dB, delay %+.4f samples, residual %.1f dB\n",
                         pair.from, pair.to, tone, fit.levelDb, fit.delay, fit.residualDb);
            const auto name = juce::String (pair.from) + " -> " + juce::String (pair.to) + " at " + juce::String (tone);
            EXPECT_NEAR (fit.levelDb, 0.0, 0.01) << name;
            EXPECT_NEAR (fit.delay, 0.0, 0.001) << name;
            EXPECT_LT (fit.residualDb, -110.0) << name;
        }
}

// An impulse comes out where its time says, not a filter's length later.
TEST (ClipConversionFidelity, TheFirstOutputSampleLinesUpWithTheFirstInputSample)
{
    struct ImpulseReader : juce::AudioFormatReader
    {
        ImpulseReader() : juce::AudioFormatReader (nullptr, "impulse")
        {
            sampleRate = 44100.0;
            numChannels = 1;
            lengthInSamples = 44100;
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }
        bool readSamples (int* const* dest, int, int offset, juce::int64 start, int count) override
        {
            for (int i = 0; i < count; ++i)
                reinterpret_cast<float*> (dest[0])[offset + i] = start + i == 441 ? 1.0f : 0.0f;
            return true;
        }
    } reader;

    const auto clip = makeClipFromReader (reader, 48000.0);
    ASSERT_NE (clip, nullptr);
    const auto* samples = clip->buffer.getReadPointer (0);
    const auto peak = std::max_element (samples, samples + clip->buffer.getNumSamples()) - samples;
    EXPECT_EQ (peak, 480) << "10 ms in, at either rate";
}
