// The filters that run several signals side by side as vector lanes against
// the one-signal, one-sample code they replace: every output sample, peak,
// level and filter history must be the same bits.

#include "dsp/BandPeakMeter.h"
#include "dsp/BiquadLanes.h"
#include "dsp/CharacterShaper.h"
#include "dsp/CorrectiveChain.h"
#include "dsp/HitDetector.h"
#include "dsp/SoloBand.h"
#include "dsp/Tilt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// Noise with bursts (so the hit detectors fire) and, now and then, a sample
// at full scale.
std::vector<float> testSignal (int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const bool burst = (i / 700) % 5 == 0;
        x[(size_t) i] = noise (random) * (burst ? 0.9f : 0.05f);
    }
    return x;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

void expectSameBits (const std::vector<float>& lanes, const std::vector<float>& scalar, const char* what)
{
    ASSERT_EQ (lanes.size(), scalar.size());
    for (size_t i = 0; i < lanes.size(); ++i)
        if (! sameBits (lanes[i], scalar[i]))
        {
            ADD_FAILURE() << what << ": sample " << i << " is " << lanes[i] << ", the one-signal code gives " << scalar[i];
            return;
        }
}

// Feeds `total` samples in blocks whose sizes cycle through `sizes`.
template <typename Block>
void inBlocks (int total, const std::vector<int>& sizes, Block&& block)
{
    for (int offset = 0, k = 0; offset < total; ++k)
    {
        const int n = std::min (sizes[(size_t) k % sizes.size()], total - offset);
        block (offset, n);
        offset += n;
    }
}

const std::vector<int> oddBlocks { 1, 7, 64, 300, 513, 2, 255, 257 };
} // namespace

TEST (LaneIdentity, SoloBandOnFourSignalsIsTheOneSignalCode)
{
    struct Case
    {
        std::vector<int> bands; // of the edges 20, 120, 500, 2000, 8000, 20000
        std::vector<bool> present;
    };
    const double freqs[] = { 120.0, 500.0, 2000.0, 8000.0 };
    const Case cases[] = {
        { { 1, 2 }, { true, true, true, true } },    // both skirts
        { { 4 }, { true, true, true, true } },       // high-pass only
        { { 0 }, { true, false, true, true } },      // low-pass only, mono output
        { { 2 }, { false, false, true, true } },     // no output channels, monos only
        { { 3 }, { true, true, false, false } },     // output only: analysis off
    };

    for (const auto& c : cases)
        for (int sections = 1; sections <= SoloDesign::maxSections; ++sections)
        {
            SCOPED_TRACE (testing::Message() << "band " << c.bands[0] << ", " << sections << " sections");
            SoloDesign design;
            designSolo (design, rate, freqs, 4, c.bands.data(), (int) c.bands.size());
            design.sections = sections;

            constexpr int total = 6000;
            std::array<std::vector<float>, 4> lanes, scalar;
            for (size_t s = 0; s < 4; ++s)
                lanes[s] = scalar[s] = testSignal (total, 11u + (unsigned) s);

            SoloLaneState laneState;
            LaneScratch scratch;
            std::array<SoloFilterState, 4> states {};
            inBlocks (total, oddBlocks, [&] (int offset, int n)
            {
                // Every fifth block one present signal sits out, as the
                // monos do while analysis is off.
                const bool sitOut = (offset / 97) % 5 == 0;
                float* signals[4] {};
                for (size_t s = 0; s < 4; ++s)
                    if (c.present[s] && ! (sitOut && s == 2))
                        signals[s] = lanes[s].data() + offset;
                processSoloLanes (design, laneState, signals, n, scratch);
                for (size_t s = 0; s < 4; ++s)
                    if (signals[s] != nullptr)
                        for (int i = 0; i < n; ++i)
                            scalar[s][(size_t) (offset + i)] = processSolo (design, states[s], scalar[s][(size_t) (offset + i)]);
            });
            for (size_t s = 0; s < 4; ++s)
                expectSameBits (lanes[s], scalar[s], "solo signal");
        }
}

TEST (LaneIdentity, TiltOnStereoIsTheOneChannelCode)
{
    for (float tilt : { -24.0f, -4.5f, 0.3f, 3.0f, 12.0f })
        for (bool stereo : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "tilt " << tilt << (stereo ? " stereo" : " mono"));
            const auto design = makeTiltDesign (rate, tilt);
            constexpr int total = 4000;
            auto left = testSignal (total, 3), right = testSignal (total, 4);
            auto expectLeft = left, expectRight = right;

            std::array<BiquadLaneState, 2> laneState {};
            std::array<TiltState, 2> states {};
            inBlocks (total, oddBlocks, [&] (int offset, int n)
            {
                processTiltStereo (design, laneState, left.data() + offset, stereo ? right.data() + offset : nullptr, n);
                for (int i = offset; i < offset + n; ++i)
                {
                    expectLeft[(size_t) i] = processTilt (design, states[0], expectLeft[(size_t) i]);
                    if (stereo)
                        expectRight[(size_t) i] = processTilt (design, states[1], expectRight[(size_t) i]);
                }
            });
            expectSameBits (left, expectLeft, "left");
            expectSameBits (right, expectRight, "right");
        }
}

TEST (LaneIdentity, ResonanceCutsAndBellsOnStereoAreTheOneChannelCode)
{
    struct Bell
    {
        int slot;
        float freq, gain, q;
    };
    const std::vector<std::vector<Bell>> bellSets {
        {},
        { { 3, 1000.0f, -12.0f, 4.0f } },
        { { 0, 80.0f, -3.0f, 1.5f }, { 1, 320.0f, -6.0f, 0.7f }, { 2, 720.0f, 2.0f, 2.0f },
          { 3, 1280.0f, -3.0f, 1.5f }, { 4, 2000.0f, 3.0f, 9.0f }, { 5, 12000.0f, -9.0f, 0.3f } },
    };
    for (size_t set = 0; set < bellSets.size(); ++set)
        for (bool reso : { false, true })
            for (bool stereo : { true, false })
            {
                if (bellSets[set].empty() && ! reso)
                    continue;
                SCOPED_TRACE (testing::Message() << "bell set " << set << (reso ? ", resonance cuts" : "") << (stereo ? ", stereo" : ", mono"));

                CorrectiveChain chain;
                chain.prepare (rate);
                std::vector<BiquadCoeffs> expectCoeffs;
                std::vector<float> expectMix;
                if (reso)
                    for (int slot = 0; slot < 2; ++slot)
                    {
                        const float freq = 60.0f + 150.0f * (float) slot, depth = 4.0f + 6.0f * (float) slot, q = 8.0f - 3.0f * (float) slot;
                        chain.setResoCut (rate, slot, true, freq, depth, q);
                        expectCoeffs.push_back (makeBandPass (rate, freq, q));
                        expectMix.push_back (1.0f - std::pow (10.0f, -depth / 20.0f));
                    }
                for (const auto& b : bellSets[set])
                    chain.setBellCut (rate, b.slot, true, b.freq, b.gain, b.q);

                constexpr int total = 5000;
                auto left = testSignal (total, 21), right = testSignal (total, 22);
                auto expectLeft = left, expectRight = right;
                std::array<std::vector<BiquadState>, 2> resoStates { std::vector<BiquadState> (2), std::vector<BiquadState> (2) };
                std::array<std::vector<BiquadState>, 2> bellStates { std::vector<BiquadState> (6), std::vector<BiquadState> (6) };

                inBlocks (total, oddBlocks, [&] (int offset, int n)
                {
                    float* channels[2] = { left.data() + offset, right.data() + offset };
                    chain.process (channels, stereo ? 2 : 1, n);
                    for (int c = 0; c < (stereo ? 2 : 1); ++c)
                    {
                        auto& x = c == 0 ? expectLeft : expectRight;
                        for (size_t r = 0; r < expectCoeffs.size(); ++r)
                            for (int i = offset; i < offset + n; ++i)
                                x[(size_t) i] -= expectMix[r] * processBiquad (resoStates[(size_t) c][r], expectCoeffs[r], x[(size_t) i]);
                        for (const auto& b : bellSets[set])
                        {
                            const auto coeffs = makePeak (rate, b.freq, b.gain, b.q);
                            for (int i = offset; i < offset + n; ++i)
                                x[(size_t) i] = processBiquad (bellStates[(size_t) c][(size_t) b.slot], coeffs, x[(size_t) i]);
                        }
                    }
                });
                expectSameBits (left, expectLeft, "left");
                expectSameBits (right, expectRight, "right");
            }
}

namespace
{
// The band-peak meter as it ran one band at a time, sample by sample.
struct OneBandAtATime
{
    std::array<std::array<BiquadState, 4>, BandPeakMeter::maxBands> states {};
    std::array<float, BandPeakMeter::maxBands> peaks {};

    void process (const BandPeakMeter::Split& split, float decay, const float* samples, int count)
    {
        for (int b = 0; b < split.count; ++b)
        {
            const auto& band = split.bands[(size_t) b];
            auto& s = states[(size_t) b];
            float v = peaks[(size_t) b];
            for (int i = 0; i < count; ++i)
            {
                float y = samples[i];
                if (band.hasHighPass)
                    y = processBiquad (s[1], band.highPass, processBiquad (s[0], band.highPass, y));
                if (band.hasLowPass)
                    y = processBiquad (s[3], band.lowPass, processBiquad (s[2], band.lowPass, y));
                const float magnitude = std::abs (y);
                v = magnitude > v ? magnitude : v * decay;
            }
            peaks[(size_t) b] = std::isfinite (v) ? v : 0.0f;
            for (auto& state : s)
                resetIfNotFinite (state);
        }
    }
};
} // namespace

TEST (LaneIdentity, BandPeaksAsLanesAreTheOneBandCode)
{
    // Splits change mid-stream (histories carry over, as they do live),
    // including a band count that falls and rises again.
    const std::vector<std::vector<double>> splits {
        { 120.0, 500.0, 2000.0 }, { 300.0 }, {}, { 80.0, 4000.0 }, { 10.0, 15.0, 19000.0 }, { 120.0, 500.0, 2000.0 },
    };
    BandPeakMeter meter;
    meter.setDecay (rate);
    meter.reset();
    OneBandAtATime reference;

    constexpr int total = 3000;
    for (size_t k = 0; k < splits.size(); ++k)
    {
        SCOPED_TRACE (testing::Message() << "split " << k);
        meter.setBands (rate, splits[k].data(), (int) splits[k].size());
        const auto split = meter.staged.read();
        auto x = testSignal (total, 40u + (unsigned) k);
        if (k == 4)
            x[100] = std::numeric_limits<float>::infinity(); // recovery goes the same way too
        inBlocks (total, oddBlocks, [&] (int offset, int n)
        {
            meter.process (x.data() + offset, n);
            reference.process (split, meter.decay, x.data() + offset, n);
            for (int b = 0; b < split.count; ++b)
                ASSERT_TRUE (sameBits (meter.peaks[(size_t) b].load(), reference.peaks[(size_t) b])) << "band " << b << " at " << offset;
        });
        for (int b = 0; b < BandPeakMeter::maxBands; ++b)
            for (int s = 0; s < 4; ++s)
            {
                const auto lane = laneState (meter.states[(size_t) s], b);
                const auto& one = reference.states[(size_t) b][(size_t) s];
                EXPECT_TRUE (sameBits (lane.y1, one.y1) && sameBits (lane.y2, one.y2) && sameBits (lane.x1, one.x1) && sameBits (lane.x2, one.x2))
                    << "history of band " << b << ", section " << s;
            }
    }
}

TEST (LaneIdentity, FourHitDetectorsAsLanesAreFourDetectors)
{
    const double edges[4][2] = { { 45.0, 110.0 }, { 1500.0, 5000.0 }, { 45.0, 110.0 }, { 1500.0, 5000.0 } };
    std::array<HitDetector, 4> lanes, alone;
    for (size_t d = 0; d < 4; ++d)
    {
        lanes[d].prepare (rate, edges[d][0], edges[d][1]);
        alone[d].prepare (rate, edges[d][0], edges[d][1]);
    }

    constexpr int total = 48000;
    auto project = testSignal (total, 7), reference = testSignal (total, 8);
    reference[20000] = std::numeric_limits<float>::quiet_NaN(); // one lane starts afresh, the others carry on
    const std::array<const float*, 4> inputs { project.data(), project.data(), reference.data(), reference.data() };

    int hitsSeen = 0;
    inBlocks (total, oddBlocks, [&] (int offset, int n)
    {
        processHitLanes ({ &lanes[0], &lanes[1], &lanes[2], &lanes[3] },
                         { inputs[0] + offset, inputs[1] + offset, inputs[2] + offset, inputs[3] + offset }, n);
        for (size_t d = 0; d < 4; ++d)
        {
            alone[d].process (inputs[d] + offset, n);
            const auto& a = lanes[d];
            const auto& b = alone[d];
            ASSERT_TRUE (sameBits (a.level.load(), b.level.load()) && sameBits (a.follower, b.follower) && sameBits (a.fastEnv, b.fastEnv)
                         && sameBits (a.slowEnv, b.slowEnv) && sameBits (a.hitPeak, b.hitPeak) && a.inHit == b.inHit
                         && sameBits (a.hpState.y1, b.hpState.y1) && sameBits (a.lpState.y1, b.lpState.y1))
                << "detector " << d << " after the block at " << offset;
            hitsSeen += b.inHit ? 1 : 0;
        }
    });
    EXPECT_GT (hitsSeen, 0) << "the signal must make the detectors fire for this to mean anything";
}

TEST (LaneIdentity, CharacterShapersAsLanesAreOneShaperEach)
{
    for (int mode : { (int) characterPunch, (int) characterSustain })
    {
        SCOPED_TRACE (mode == characterPunch ? "punch" : "sustain");
        const auto timing = makeCharacterTiming (rate, mode);
        std::array<CharacterShaper, 4> lanes {}, alone {};
        for (size_t k = 0; k < 4; ++k)
        {
            resetCharacterShaper (lanes[k], timing);
            resetCharacterShaper (alone[k], timing);
        }
        const std::array<CharacterShaper*, 4> slots { &lanes[0], &lanes[1], &lanes[2], &lanes[3] };

        constexpr int total = 20000;
        std::array<std::vector<float>, 4> x;
        for (size_t k = 0; k < 4; ++k)
            x[k] = testSignal (total, 60u + (unsigned) k);
        x[3][5000] = std::numeric_limits<float>::quiet_NaN();

        inBlocks (total, oddBlocks, [&] (int offset, int n)
        {
            auto state = loadCharacterLanes (slots);
            for (int i = offset; i < offset + n; ++i)
            {
                const auto levels = Lanes4::of (std::abs (x[0][(size_t) i]), std::abs (x[1][(size_t) i]), std::abs (x[2][(size_t) i]),
                                                std::abs (x[3][(size_t) i]));
                const auto gains = characterGainLanes (state, timing, levels);
                for (int k = 0; k < 4; ++k)
                {
                    const float expected = characterGain (alone[(size_t) k], timing, std::abs (x[(size_t) k][(size_t) i]));
                    ASSERT_TRUE (sameBits (gains.lane (k), expected)) << "shaper " << k << " at sample " << i;
                }
            }
            storeCharacterLanes (state, slots);
        });
    }
}
