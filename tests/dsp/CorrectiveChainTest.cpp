#include "dsp/CorrectiveChain.h"
#include "tests/dsp/DspReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr int block = 512;

struct Stereo
{
    std::vector<float> left, right;
};

Stereo stereoSine (double f, double amplitude, int count, double rightScale = 1.0)
{
    Stereo s { reference::sine (fs, f, amplitude, count), reference::sine (fs, f, amplitude * rightScale, count) };
    return s;
}

// Runs the chain over whole blocks, in place.
void run (CorrectiveChain& chain, std::vector<float>& left, std::vector<float>* right)
{
    for (size_t start = 0; start < left.size(); start += block)
    {
        const int n = (int) std::min<size_t> (block, left.size() - start);
        float* channels[] = { left.data() + start, right != nullptr ? right->data() + start : nullptr };
        chain.process (channels, right != nullptr ? 2 : 1, n);
    }
}

double peakOfTail (const std::vector<float>& x, int tail)
{
    double peak = 0.0;
    for (size_t i = x.size() - (size_t) tail; i < x.size(); ++i)
        peak = std::max (peak, (double) std::abs (x[i]));
    return peak;
}

double rmsOfTail (const std::vector<float>& x, int tail)
{
    double sum = 0.0;
    for (size_t i = x.size() - (size_t) tail; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / tail);
}

struct PreparedChain : CorrectiveChain
{
    PreparedChain() { prepare (fs); }
};
} // namespace

TEST (CorrectiveChain, ReportsSettingsAsClamped)
{
    CorrectiveChain chain;
    chain.prepare (fs);
    chain.setResoCut (fs, 0, true, 500.0f, 20.0f, 8.0f);
    chain.setResoCut (fs, 2, true, 100.0f, 6.0f, 8.0f);  // no such slot
    chain.setResoCut (fs, -1, true, 100.0f, 6.0f, 8.0f); // no such slot
    chain.setBellCut (fs, 0, true, 1000.0f, 6.0f, 1.0f);
    chain.setBellCut (fs, 3, true, 30000.0f, 6.0f, 1.0f);
    chain.setBellCut (fs, 5, true, 5.0f, -40.0f, 1.0f);
    chain.setBellCut (fs, 6, true, 1000.0f, -3.0f, 1.0f); // no such slot
    chain.setTrim (true, 20.0f);
    chain.setWidth (false, -40.0f);
    chain.setBalance (true, 5.0f, -20.0f);
    chain.setMonoLow (fs, true, 1000.0f);

    const auto s = chain.getFixState();
    EXPECT_TRUE (s.resoOn[0]);
    EXPECT_FALSE (s.resoOn[1]);
    EXPECT_EQ (s.resoFreq[0], 300.0f);
    EXPECT_NEAR (s.resoDepthDb[0], 12.0f, 1e-4f);
    EXPECT_EQ (s.resoDepthDb[1], 0.0f);
    EXPECT_EQ (s.bellGain[0], 0.0f) << "the two lowest bells only cut";
    EXPECT_EQ (s.bellGain[3], 3.0f);
    EXPECT_EQ (s.bellFreq[3], 16000.0f);
    EXPECT_EQ (s.bellFreq[5], 20.0f);
    EXPECT_EQ (s.bellGain[5], -12.0f);
    EXPECT_EQ (std::count (s.bellOn.begin(), s.bellOn.end(), true), 3);
    EXPECT_EQ (s.trimDb, 12.0f);
    EXPECT_FALSE (s.widthOn);
    EXPECT_EQ (s.sideDb, -24.0f);
    EXPECT_EQ (s.leftDb, 0.0f);
    EXPECT_EQ (s.rightDb, -12.0f);
    EXPECT_EQ (s.monoLowFreq, 400.0f);
    EXPECT_TRUE (s.any);

    // Off keeps the last settings.
    chain.setResoCut (fs, 0, false, 50.0f, 3.0f, 8.0f);
    EXPECT_FALSE (chain.getFixState().resoOn[0]);
    EXPECT_EQ (chain.getFixState().resoFreq[0], 300.0f);
}

TEST (CorrectiveChain, AnyStageOnRunsTheChainAndNoneSkipsIt)
{
    using Setter = void (*) (CorrectiveChain&, bool);
    const std::pair<const char*, Setter> stages[] = {
        { "resoCut", [] (CorrectiveChain& c, bool on) { c.setResoCut (fs, 1, on, 100.0f, 6.0f, 8.0f); } },
        { "bellCut", [] (CorrectiveChain& c, bool on) { c.setBellCut (fs, 4, on, 1000.0f, -3.0f, 1.0f); } },
        { "comp", [] (CorrectiveChain& c, bool on) { c.setComp (on, -12.0f, 2.0f, 4.0f, 0.0f); } },
        { "trim", [] (CorrectiveChain& c, bool on) { c.setTrim (on, -6.0f); } },
        { "width", [] (CorrectiveChain& c, bool on) { c.setWidth (on, -6.0f); } },
        { "balance", [] (CorrectiveChain& c, bool on) { c.setBalance (on, -3.0f, 0.0f); } },
        { "monoLow", [] (CorrectiveChain& c, bool on) { c.setMonoLow (fs, on, 100.0f); } },
    };
    for (const auto& [name, set] : stages)
    {
        PreparedChain chain;
        set (chain, true);
        EXPECT_TRUE (chain.anyStageOn()) << name;
        set (chain, false);
        EXPECT_FALSE (chain.anyStageOn()) << name;
    }

    // With everything off the signal is untouched, bit for bit, and no reduction shows.
    PreparedChain chain;
    chain.setComp (true, -40.0f, 8.0f, 0.0f, 0.0f);
    auto loud = stereoSine (1000.0, 0.9, 4096, 0.5);
    run (chain, loud.left, &loud.right);
    EXPECT_GT (chain.gainReductionDb(), 10.0f);

    chain.setComp (false, -40.0f, 8.0f, 0.0f, 0.0f);
    auto signal = stereoSine (1000.0, 0.9, 4096, 0.5);
    const auto original = signal;
    run (chain, signal.left, &signal.right);
    EXPECT_EQ (signal.left, original.left);
    EXPECT_EQ (signal.right, original.right);
    EXPECT_EQ (chain.gainReductionDb(), 0.0f);
}

TEST (CorrectiveChain, FiltersCutByTheirGainAtTheirFrequency)
{
    struct Case
    {
        const char* name;
        void (*set) (CorrectiveChain&);
        double frequency;
        double expectedDb;
    };
    const Case cases[] = {
        { "resonance cut 500 Hz, depth 20: designed at 300 Hz, depth 12",
          [] (CorrectiveChain& c) { c.setResoCut (fs, 0, true, 500.0f, 20.0f, 8.0f); }, 300.0, -12.0 },
        { "resonance cut 60 Hz, depth 6", [] (CorrectiveChain& c) { c.setResoCut (fs, 1, true, 60.0f, 6.0f, 5.0f); }, 60.0, -6.0 },
        { "bell -6 dB at 2 kHz", [] (CorrectiveChain& c) { c.setBellCut (fs, 2, true, 2000.0f, -6.0f, 1.0f); }, 2000.0, -6.0 },
        { "bell +6 on slot 0 is 0 dB", [] (CorrectiveChain& c) { c.setBellCut (fs, 0, true, 2000.0f, 6.0f, 1.0f); }, 2000.0, 0.0 },
        { "bell +6 on slot 3 is +3 dB", [] (CorrectiveChain& c) { c.setBellCut (fs, 3, true, 2000.0f, 6.0f, 1.0f); }, 2000.0, 3.0 },
    };
    for (const auto& c : cases)
    {
        PreparedChain chain;
        c.set (chain);
        // Low enough that the trim stage's boost limiter never engages.
        auto signal = stereoSine (c.frequency, 0.25, 96000);
        run (chain, signal.left, &signal.right);
        const double measured = reference::db (rmsOfTail (signal.left, 48000) / (0.25 / std::sqrt (2.0)));
        EXPECT_NEAR (measured, c.expectedDb, 0.05) << c.name;
    }
}

// Expected gain reduction of the compressor's static curve, written from its
// definition: hard above the knee, quadratic inside it.
double staticReduction (double levelDb, double thr, double ratio, double knee)
{
    const double slope = 1.0 - 1.0 / ratio;
    const double over = levelDb - thr;
    if (knee > 0.0 && std::abs (over) < knee / 2.0)
        return slope * (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee);
    return over >= knee / 2.0 ? slope * over : 0.0;
}

TEST (CorrectiveChain, CompressorFollowsItsStaticCurve)
{
    struct Case
    {
        double levelDb, thr, ratio, knee, makeup;
    };
    const Case cases[] = {
        { -3.0, -20.0, 1.0, 4.0, 0.0 },  // ratio 1 never reduces
        { -7.0, -12.0, 2.0, 0.0, 0.0 },  // hard knee, 5 dB over
        { -13.0, -12.0, 2.0, 0.0, 0.0 }, // hard knee, below
        { -14.0, -12.0, 4.0, 4.0, 0.0 }, // lower knee edge
        { -12.0, -12.0, 4.0, 4.0, 0.0 }, // inside the knee
        { -10.5, -12.0, 4.0, 4.0, 0.0 }, // inside the knee
        { -10.0, -12.0, 4.0, 4.0, 0.0 }, // upper knee edge
        { -1.0, -30.0, 8.0, 12.0, 6.0 }, // deep, with make-up
    };
    for (const auto& c : cases)
    {
        PreparedChain chain;
        chain.setComp (true, (float) c.thr, (float) c.ratio, (float) c.knee, (float) c.makeup);
        // A constant level: the instant attack settles on the first sample.
        const float level = (float) std::pow (10.0, c.levelDb / 20.0);
        std::vector<float> left (1024, level), right (1024, -level);
        run (chain, left, &right);

        const double gr = staticReduction (20.0 * std::log10 ((double) level), c.thr, c.ratio, c.knee);
        const double expected = level * std::pow (10.0, (c.makeup - gr) / 20.0);
        EXPECT_NEAR (left.back(), expected, expected * 1e-4) << c.levelDb << " dB into thr " << c.thr << ", ratio " << c.ratio
                                                              << ", knee " << c.knee;
        EXPECT_NEAR (right.back(), -expected, expected * 1e-4);
        EXPECT_NEAR (chain.gainReductionDb(), gr, 1e-3);
    }
}

TEST (CorrectiveChain, CompressorReleasesOver150Milliseconds)
{
    PreparedChain chain;
    chain.setComp (true, -20.0f, 2.0f, 0.0f, 0.0f);
    std::vector<float> loud (block, 1.0f), quiet (block, 0.0f);
    run (chain, loud, nullptr);
    ASSERT_NEAR (chain.gainReductionDb(), 10.0, 1e-3);

    // After 150 ms of silence the reduction has fallen to 1/e.
    std::vector<float> silence ((size_t) (0.150 * fs), 0.0f);
    run (chain, silence, nullptr);
    EXPECT_NEAR (chain.gainReductionDb(), 10.0 * std::exp (-1.0), 0.01);
}

TEST (CorrectiveChain, TrimBoostStopsBelowTheCeilingAndCutsAlwaysApply)
{
    struct Case
    {
        const char* name;
        float trimDb;
        double amplitude;
        double expectedGainDb;
    };
    const Case cases[] = {
        { "+12 dB on -6 dBFS settles at the -0.2 dBFS ceiling", 12.0f, 0.5011872, 20.0 * std::log10 (0.9772 / 0.5011872) },
        { "+12 dB on 0 dBFS material gives no boost", 12.0f, 1.0, 0.0 },
        { "+3 dB on -20 dBFS applies in full", 3.0f, 0.1, 3.0 },
        { "-6 dB on 0 dBFS material", -6.0f, 1.0, -6.0 },
        { "-6 dB on -30 dBFS material", -6.0f, 0.0316, -6.0 },
    };
    for (const auto& c : cases)
    {
        PreparedChain chain;
        chain.setTrim (true, c.trimDb);
        auto signal = stereoSine (1000.0, c.amplitude, 24000);
        run (chain, signal.left, &signal.right);
        const double gainDb = reference::db (peakOfTail (signal.left, 4800) / peakOfTail (stereoSine (1000.0, c.amplitude, 24000).left, 4800));
        EXPECT_NEAR (gainDb, c.expectedGainDb, 0.02) << c.name;
        EXPECT_LE (peakOfTail (signal.left, 4800), std::max (0.9772, c.amplitude) + 1e-6) << c.name;
    }
}

TEST (CorrectiveChain, MonoInputSkipsTheStereoStages)
{
    PreparedChain chain;
    chain.setWidth (true, -24.0f);
    chain.setBalance (true, -12.0f, 0.0f);
    chain.setMonoLow (fs, true, 400.0f);
    auto signal = reference::sine (fs, 100.0, 0.5, 4096);
    const auto original = signal;
    run (chain, signal, nullptr);
    EXPECT_EQ (signal, original);
}

TEST (CorrectiveChain, StereoStagesShapeTheImage)
{
    struct Case
    {
        const char* name;
        void (*set) (CorrectiveChain&);
        double frequency;
        double expectedSideDb; // side level change
        double expectedMidDb;  // mid level change
    };
    const Case cases[] = {
        { "width -24 dB: nearly mono", [] (CorrectiveChain& c) { c.setWidth (true, -24.0f); }, 1000.0, -24.0, 0.0 },
        { "width +6 dB", [] (CorrectiveChain& c) { c.setWidth (true, 6.0f); }, 1000.0, 6.0, 0.0 },
        { "mono-low 100 Hz keeps the image above", [] (CorrectiveChain& c) { c.setMonoLow (fs, true, 100.0f); }, 2000.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        PreparedChain chain;
        c.set (chain);
        // Left and right differ: half of the sound is mid, half side.
        auto signal = stereoSine (c.frequency, 0.3, 48000, 0.2);
        run (chain, signal.left, &signal.right);

        std::vector<float> mid, side;
        for (size_t i = 0; i < signal.left.size(); ++i)
        {
            mid.push_back (0.5f * (signal.left[i] + signal.right[i]));
            side.push_back (0.5f * (signal.left[i] - signal.right[i]));
        }
        const double midIn = 0.3 * 0.6 / std::sqrt (2.0), sideIn = 0.3 * 0.4 / std::sqrt (2.0);
        EXPECT_NEAR (reference::db (rmsOfTail (side, 9600) / sideIn), c.expectedSideDb, 0.05) << c.name;
        EXPECT_NEAR (reference::db (rmsOfTail (mid, 9600) / midIn), c.expectedMidDb, 0.05) << c.name;
    }

    // Below the mono-low frequency the side signal is gone: two Butterworth
    // high-pass sections at 100 Hz take 30 Hz down by twice their single response.
    PreparedChain chain;
    chain.setMonoLow (fs, true, 100.0f);
    auto low = stereoSine (30.0, 0.3, 96000, -1.0); // pure side
    run (chain, low.left, &low.right);
    const double expectedDb = 2.0 * reference::magnitudeDb (reference::Shape::highPass, fs, 100.0, 0.0, 0.70710678, 30.0);
    EXPECT_NEAR (reference::db (rmsOfTail (low.left, 48000) / (0.3 / std::sqrt (2.0))), expectedDb, 0.2);
    EXPECT_LT (expectedDb, -35.0);
}

TEST (CorrectiveChain, BalanceRampsEachChannelToItsGain)
{
    PreparedChain chain;
    chain.setBalance (true, -6.0f, -1.5f);
    std::vector<float> left (2 * block, 0.5f), right (2 * block, 0.5f);
    run (chain, left, &right);
    // The first block glides from unity; the second holds the new gains.
    EXPECT_FLOAT_EQ (left[0], 0.5f);
    EXPECT_NEAR (left.back(), 0.5 * std::pow (10.0, -6.0 / 20.0), 1e-6);
    EXPECT_NEAR (right.back(), 0.5 * std::pow (10.0, -1.5 / 20.0), 1e-6);
    EXPECT_NEAR (left[block / 2], 0.5 * (1.0 + 0.5 * (std::pow (10.0, -6.0 / 20.0) - 1.0)), 1e-4);
}
