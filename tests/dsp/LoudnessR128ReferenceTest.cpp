// The standard loudness measurement against libebur128, a BS.1770
// implementation we did not write, on noise-like material.

#include "dsp/LoudnessR128.h"
#include <ebur128.h>
#include "tests/dsp/LoudnessSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loudness;

namespace
{
struct Readings
{
    double momentary, shortTerm, integrated, range, truePeak;
};

Readings referenceReadings (const Stereo& signal, double rate)
{
    ebur128_state* state = ebur128_init (2, (unsigned long) rate,
                                     EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved (signal.size() * 2);
    for (size_t i = 0; i < signal.size(); ++i)
    {
        interleaved[2 * i] = signal.left[i];
        interleaved[2 * i + 1] = signal.right[i];
    }
    ebur128_add_frames_float (state, interleaved.data(), signal.size());
    Readings r {};
    double left = 0.0, right = 0.0;
    ebur128_loudness_momentary (state, &r.momentary);
    ebur128_loudness_shortterm (state, &r.shortTerm);
    ebur128_loudness_global (state, &r.integrated);
    ebur128_loudness_range (state, &r.range);
    ebur128_true_peak (state, 0, &left);
    ebur128_true_peak (state, 1, &right);
    r.truePeak = 20.0 * std::log10 (std::max (left, right));
    ebur128_destroy (&state);
    return r;
}

Stereo noisePair (size_t n, double db, uint32_t seed)
{
    return { pinkNoise (n, db, seed), pinkNoise (n, db, seed + 1) };
}

void append (Stereo& to, const Stereo& from)
{
    to.left.insert (to.left.end(), from.left.begin(), from.left.end());
    to.right.insert (to.right.end(), from.right.begin(), from.right.end());
}
} // namespace

TEST (LoudnessR128, AgreesWithLibebur128OnNoiseLikeMaterial)
{

    const double rate = 48000.0;
    const auto n = (size_t) (30 * rate);

    const Stereo pink = noisePair (n, -20.0, 1);
    const auto shared = pinkNoise (n, -20.0, 3);
    const Stereo correlated { shared, shared };
    Stereo antiPhase { shared, shared };
    for (auto& r : antiPhase.right)
        r = -r;
    Stereo leftOnly { shared, std::vector<float> (n, 0.0f) };

    // A programme with pauses of digital silence and a quiet passage that
    // the relative gate removes.
    Stereo gaps;
    const auto second = (size_t) rate;
    append (gaps, noisePair (8 * second, -16.0, 5));
    append (gaps, { std::vector<float> (3 * second), std::vector<float> (3 * second) });
    append (gaps, noisePair (6 * second, -28.0, 7));
    append (gaps, noisePair (10 * second, -40.0, 9));
    append (gaps, { std::vector<float> (2 * second), std::vector<float> (2 * second) });
    append (gaps, noisePair (9 * second, -20.0, 11));

    // The same at 44.1 kHz.
    const double rate44 = 44100.0;
    Stereo gaps44;
    append (gaps44, noisePair (12 * 44100, -14.0, 13));
    append (gaps44, { std::vector<float> (44100 * 2), std::vector<float> (44100 * 2) });
    append (gaps44, noisePair (12 * 44100, -26.0, 15));

    struct Case
    {
        const char* name;
        const Stereo& signal;
        double rate;
    };
    const Case cases[] = {
        { "pink noise", pink, rate },
        { "correlated pink noise", correlated, rate },
        { "anti-phase", antiPhase, rate },
        { "left only", leftOnly, rate },
        { "pauses and a gated passage", gaps, rate },
        { "pauses at 44.1 kHz", gaps44, rate44 },
    };
    for (const auto& c : cases)
    {
        const Readings expected = referenceReadings (c.signal, c.rate);
        Measurement m (c.rate);
        m.play (c.signal, 512);
        EXPECT_NEAR (m.meter.integratedLufs(), expected.integrated, 0.1) << c.name;
        EXPECT_NEAR (m.meter.loudnessRangeLu(), expected.range, 0.5) << c.name;
        EXPECT_NEAR (m.meter.momentaryLufs(), expected.momentary, 0.05) << c.name;
        EXPECT_NEAR (m.meter.shortTermLufs(), expected.shortTerm, 0.05) << c.name;
        EXPECT_NEAR (m.meter.truePeakMaxDb(), expected.truePeak, 0.3) << c.name;
    }
}
