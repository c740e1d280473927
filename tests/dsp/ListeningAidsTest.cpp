#include "dsp/CharacterShaper.h"
#include "dsp/SoloBand.h"
#include "dsp/Tilt.h"
#include "tests/dsp/DspReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr double q = 0.70710678;

bool sameCoeffs (const BiquadCoeffs& a, const BiquadCoeffs& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

// Steady-state gain in dB of a per-sample process on a sine of frequency f.
template <typename Process>
double measuredGainDb (double f, Process&& process)
{
    const int count = (int) fs; // one second; measure the last quarter
    const auto in = reference::sine (fs, f, 0.5, count);
    double sumIn = 0.0, sumOut = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const float y = process (in[(size_t) i]);
        if (i >= count * 3 / 4)
        {
            sumIn += (double) in[(size_t) i] * in[(size_t) i];
            sumOut += (double) y * y;
        }
    }
    return 10.0 * std::log10 (sumOut / sumIn);
}
} // namespace

TEST (SoloBand, DesignFollowsTheSelectedSpan)
{
    const double freqs[] = { 100.0, 1000.0 }; // edges 20, 100, 1000, 20000: three bands
    struct Case
    {
        const char* name;
        std::vector<int> bands;
        bool active, highPassOn, lowPassOn;
        double highPassAt, lowPassAt;
    };
    const Case cases[] = {
        { "middle band: both skirts", { 1 }, true, true, true, 100.0, 1000.0 },
        { "lowest band: 20 Hz is not above 25, low-pass only", { 0 }, true, false, true, 0.0, 100.0 },
        { "top band: 20 kHz is not below 19 kHz, high-pass only", { 2 }, true, true, false, 1000.0, 0.0 },
        { "both ends: the whole span, no filter", { 0, 2 }, true, false, false, 0.0, 0.0 },
        { "span covers the unselected band between", { 2, 1, 1 }, true, true, false, 100.0, 0.0 },
        { "invalid indices are skipped", { 7, -1, 1 }, true, true, true, 100.0, 1000.0 },
        { "only invalid indices: inactive", { 3 }, false, false, false, 0.0, 0.0 },
        { "nothing selected: inactive", {}, false, false, false, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SoloDesign design;
        designSolo (design, fs, freqs, 2, c.bands.data(), (int) c.bands.size());
        EXPECT_EQ (design.active, c.active) << c.name;
        EXPECT_EQ (design.highPassOn, c.highPassOn) << c.name;
        EXPECT_EQ (design.lowPassOn, c.lowPassOn) << c.name;
        if (c.highPassOn)
        {
            EXPECT_TRUE (sameCoeffs (design.highPass, makeHighPass (fs, c.highPassAt, q))) << c.name;
        }
        if (c.lowPassOn)
        {
            EXPECT_TRUE (sameCoeffs (design.lowPass, makeLowPass (fs, c.lowPassAt, q))) << c.name;
        }
    }

    // A skirt that turns off keeps what it had.
    SoloDesign design;
    const int middle[] = { 1 }, lowest[] = { 0 };
    designSolo (design, fs, freqs, 2, middle, 1);
    designSolo (design, fs, freqs, 2, lowest, 1);
    EXPECT_FALSE (design.highPassOn);
    EXPECT_TRUE (sameCoeffs (design.highPass, makeHighPass (fs, 100.0, q)));
}

TEST (SoloBand, SteepnessGivesTwelveDbPerSection)
{
    const std::pair<int, int> steepness[] = { { 30, 2 }, { 6, 1 }, { 12, 1 }, { 96, 8 }, { 200, 8 }, { -24, 1 }, { 0, 1 } };
    for (const auto& [db, sections] : steepness)
        EXPECT_EQ (soloSectionsForSteepness (db), sections) << db << " dB/oct";

    // Each section is one Butterworth high-pass: the cascade's response is n
    // times the section's, down to where float noise takes over (~ -140 dB).
    for (int sections : { 1, 2, 4, 8 })
    {
        SoloDesign design;
        design.sections = sections;
        design.highPassOn = true;
        design.highPass = makeHighPass (fs, 2000.0, q);
        design.active = true;
        for (double f : { 1333.0, 1000.0, 4000.0 })
        {
            SoloFilterState state;
            const double measured = measuredGainDb (f, [&] (float x) { return processSolo (design, state, x); });
            const double expected = sections * reference::magnitudeDb (reference::Shape::highPass, fs, 2000.0, 0.0, q, f);
            EXPECT_NEAR (measured, expected, 0.02 * sections) << sections << " sections at " << f << " Hz";
        }
    }

    // Far down the skirt each section falls 12 dB per octave.
    for (int sections : { 1, 2 })
    {
        SoloDesign design;
        design.sections = sections;
        design.highPassOn = true;
        design.highPass = makeHighPass (fs, 2000.0, q);
        SoloFilterState a, b;
        const double octave = measuredGainDb (500.0, [&] (float x) { return processSolo (design, a, x); })
                              - measuredGainDb (250.0, [&] (float x) { return processSolo (design, b, x); });
        EXPECT_NEAR (octave, 12.0 * sections, 0.5 * sections) << sections << " sections: dB per octave";
    }
}

TEST (Tilt, CutsTheLowsAndLiftsTheHighsByTheSameAmount)
{
    EXPECT_FALSE (makeTiltDesign (fs, 0.05f).on);
    EXPECT_FALSE (makeTiltDesign (fs, -0.05f).on);
    EXPECT_TRUE (makeTiltDesign (fs, 0.06f).on);

    const auto minus = makeTiltDesign (fs, -3.0f), plus = makeTiltDesign (fs, 3.0f);
    EXPECT_TRUE (sameCoeffs (minus.lowShelf, plus.lowShelf) && sameCoeffs (minus.highShelf, plus.highShelf)) << "sign unused";
    const auto forty = makeTiltDesign (fs, 40.0f), max = makeTiltDesign (fs, 24.0f);
    EXPECT_TRUE (sameCoeffs (forty.lowShelf, max.lowShelf) && sameCoeffs (forty.highShelf, max.highShelf)) << "40 acts as 24";

    for (float a : { 3.0f, 12.0f, 24.0f })
    {
        const auto design = makeTiltDesign (fs, a);
        for (double f : { 30.0, 1000.0, 15000.0 })
        {
            TiltState state {};
            const double measured = measuredGainDb (f, [&] (float x) { return processTilt (design, state, x); });
            const double expected = reference::magnitudeDb (reference::Shape::lowShelf, fs, 1000.0, -a, q, f)
                                    + reference::magnitudeDb (reference::Shape::highShelf, fs, 1000.0, a, q, f);
            EXPECT_NEAR (measured, expected, 0.05) << a << " dB tilt at " << f << " Hz";
        }
        // Far from the corner the shelves reach their full depth.
        EXPECT_NEAR (reference::magnitudeDb (reference::Shape::lowShelf, fs, 1000.0, -a, q, 20.0), -a, 0.1 * a);
    }

    // At low rates the corner stays below Nyquist.
    const auto low = makeTiltDesign (1000.0, 6.0f);
    EXPECT_TRUE (sameCoeffs (low.lowShelf, makeLowShelf (1000.0, 490.0, -6.0, q)));
}

// A 1 kHz tone in bursts, 200 ms on and 300 ms off: the gain early in each
// burst against the gain late in it.
TEST (CharacterShaper, PunchKeepsOnsetsAndSustainKeepsTheBody)
{
    const int period = (int) (0.5 * fs), on = (int) (0.2 * fs);
    struct Case
    {
        int mode;
        const char* name;
    };
    for (const auto& c : { Case { characterPunch, "punch" }, Case { characterSustain, "sustain" } })
    {
        const auto timing = makeCharacterTiming (fs, c.mode);
        CharacterShaper slot;
        resetCharacterShaper (slot, timing);
        EXPECT_FLOAT_EQ (slot.gain, c.mode == characterPunch ? 0.05f : 1.0f);

        float onsetExtreme = c.mode == characterPunch ? 0.0f : 1.0f;
        float lateInBurst = 0.0f, betweenBursts = 0.0f;
        for (int i = 0; i < 5 * period; ++i)
        {
            const int phase = i % period;
            const float x = phase < on ? (float) (0.5 * std::sin (2.0 * reference::pi * 1000.0 * i / fs)) : 0.0f;
            const float g = characterGain (slot, timing, std::abs (x));
            if (i >= 4 * period)
            {
                if (phase < (int) (0.01 * fs))
                    onsetExtreme = c.mode == characterPunch ? std::max (onsetExtreme, g) : std::min (onsetExtreme, g);
                if (phase == on - 1)
                    lateInBurst = g;
                if (phase == period - 1)
                    betweenBursts = g;
            }
        }
        if (c.mode == characterPunch)
        {
            EXPECT_GT (onsetExtreme, 0.6f) << "punch opens on the onset";
            EXPECT_LT (lateInBurst, 0.15f) << "and sits near 0.05 in the body";
            EXPECT_NEAR (betweenBursts, 0.05f, 0.02f);
        }
        else
        {
            EXPECT_LT (onsetExtreme, 0.4f) << "sustain ducks the onset";
            EXPECT_GT (lateInBurst, 0.85f) << "and keeps the body";
        }
    }
}
