#include "dsp/LoudnessR128.h"
#include "tests/dsp/LoudnessSignals.h"
#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace loudness;

namespace
{
constexpr double fs = 48000.0;
constexpr double unchecked = std::numeric_limits<double>::quiet_NaN();
} // namespace

// The EBU's minimum tests for loudness meters and for the loudness range,
// generated from their descriptions (48 kHz, a 1 kHz sine in both channels
// unless a frequency is given; the true-peak tones fade in over 20 ms).
// Momentary and short-term loudness are read
// at the end, or at every 100 ms update from steadyFrom on when it is set.
// Accepted: 0.1 LU for loudness, 1 LU for the range, +0.2 / -0.4 dB for the
// true peak.
TEST (LoudnessR128, EbuMinimumRequirements)
{
    struct Case
    {
        const char* name;
        std::vector<Tone> signal;
        double momentary, shortTerm, integrated, range, truePeak;
        double steadyFrom = unchecked; // seconds
        double hz = 1000.0, phaseDegrees = 0.0;
    };
    std::vector<Tone> shortTermPattern, momentaryPattern;
    for (int i = 0; i < 5; ++i)
        shortTermPattern.insert (shortTermPattern.end(), { { 1.34, -20.0 }, { 1.66, -30.0 } });
    for (int i = 0; i < 25; ++i)
        momentaryPattern.insert (momentaryPattern.end(), { { 0.18, -20.0 }, { 0.22, -30.0 } });
    const double x = unchecked;

    const Case cases[] = {
        { "3341 #1: -23 dBFS, 20 s", { { 20.0, -23.0 } }, -23.0, -23.0, -23.0, x, x },
        { "3341 #2: -33 dBFS, 20 s", { { 20.0, -33.0 } }, -33.0, -33.0, -33.0, x, x },
        { "3341 #3: -36, -23, -36 dBFS for 10, 60, 10 s", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, x, x, -23.0, x, x },
        { "3341 #4: -72, -36, -23, -36, -72 dBFS for 10, 10, 60, 10, 10 s",
          { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }, x, x, -23.0, x, x },
        { "3341 #5: -26, -20, -26 dBFS for 20, 20.1, 20 s", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, x, x, -23.0, x, x },
        { "3341 #9: 1.34 s at -20, 1.66 s at -30 dBFS, five times: short-term steady", shortTermPattern, x, -23.0, x, x, x, 3.0 },
        { "3341 #12: 0.18 s at -20, 0.22 s at -30 dBFS, 25 times: momentary steady", momentaryPattern, -23.0, x, x, x, x, 1.0 },
        { "3342 #1: -20, -30 dBFS for 20 s each", { { 20.0, -20.0 }, { 20.0, -30.0 } }, x, x, x, 10.0, x },
        { "3342 #2: -20, -15 dBFS for 20 s each", { { 20.0, -20.0 }, { 20.0, -15.0 } }, x, x, x, 5.0, x },
        { "3342 #3: -40, -20 dBFS for 20 s each", { { 20.0, -40.0 }, { 20.0, -20.0 } }, x, x, x, 20.0, x },
        { "3342 #4: -50, -35, -20, -35, -50 dBFS for 20 s each",
          { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } }, x, x, x, 15.0, x },
        { "3341 #15: fs/4 at 0 degrees, 0.5 FS", { { 1.0, -6.0206 } }, x, x, x, x, -6.0, x, 12000.0, 0.0 },
        { "3341 #16: fs/4 at 45 degrees, 0.5 FS", { { 1.0, -6.0206 } }, x, x, x, x, -6.0, x, 12000.0, 45.0 },
        { "3341 #17: fs/6 at 60 degrees, 0.5 FS", { { 1.0, -6.0206 } }, x, x, x, x, -6.0, x, 8000.0, 60.0 },
        { "3341 #18: fs/8 at 67.5 degrees, 0.5 FS", { { 1.0, -6.0206 } }, x, x, x, x, -6.0, x, 6000.0, 67.5 },
        { "3341 #19: fs/4 at 45 degrees, samples at full scale", { { 1.0, 3.0103 } }, x, x, x, x, 3.0, x, 12000.0, 45.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Measurement m (fs);
        double lowest = 1e9, highest = -1e9;
        const auto steadyFrom = (size_t) (std::isnan (c.steadyFrom) ? 1e18 : c.steadyFrom * fs);
        const double fadeIn = std::isnan (c.truePeak) ? 0.0 : 0.02;
        m.play (tones (fs, c.signal, c.hz, c.phaseDegrees * pi / 180.0, fadeIn), 4800, false,
                [&] (const LoudnessR128& meter, size_t fed)
                {
                    if (fed < steadyFrom)
                        return;
                    const double v = std::isnan (c.momentary) ? meter.shortTermLufs() : meter.momentaryLufs();
                    lowest = std::min (lowest, v);
                    highest = std::max (highest, v);
                });

        if (! std::isnan (c.steadyFrom))
        {
            const double expected = std::isnan (c.momentary) ? c.shortTerm : c.momentary;
            EXPECT_NEAR (lowest, expected, 0.1);
            EXPECT_NEAR (highest, expected, 0.1);
        }
        else
        {
            if (! std::isnan (c.momentary))
            {
                EXPECT_NEAR (m.meter.momentaryLufs(), c.momentary, 0.1);
            }
            if (! std::isnan (c.shortTerm))
            {
                EXPECT_NEAR (m.meter.shortTermLufs(), c.shortTerm, 0.1);
            }
        }
        if (! std::isnan (c.integrated))
        {
            EXPECT_NEAR (m.meter.integratedLufs(), c.integrated, 0.1);
        }
        if (! std::isnan (c.range))
        {
            EXPECT_NEAR (m.meter.loudnessRangeLu(), c.range, 1.0);
        }
        if (! std::isnan (c.truePeak))
        {
            EXPECT_LE (m.meter.truePeakMaxDb(), c.truePeak + 0.2);
            EXPECT_GE (m.meter.truePeakMaxDb(), c.truePeak - 0.4);
        }
    }
}

TEST (LoudnessR128, ChannelsAddAsPowersAndAMonoSourceCountsOnce)
{
    // A stereo sine at -23 dBFS peak reads -23 LUFS; one channel of it
    // carries half the power: -26.01.
    const Stereo both = tones (fs, { { 10.0, -23.0 } });
    Stereo antiPhase = both, leftOnly = both;
    for (auto& r : antiPhase.right)
        r = -r;
    std::fill (leftOnly.right.begin(), leftOnly.right.end(), 0.0f);
    const double oneChannel = -23.0 - 10.0 * std::log10 (2.0);

    struct Case
    {
        const char* name;
        const Stereo& signal;
        bool mono;
        double integrated;
    };
    const Case cases[] = {
        { "stereo", both, false, -23.0 },
        { "anti-phase", antiPhase, false, -23.0 },
        { "left only", leftOnly, false, oneChannel },
        { "mono", both, true, oneChannel },
    };
    for (const auto& c : cases)
    {
        Measurement m (fs);
        m.play (c.signal, 512, c.mono);
        EXPECT_NEAR (m.meter.integratedLufs(), c.integrated, 0.02) << c.name;
    }
}

TEST (LoudnessR128, EveryRateReadsTheSameLoudness)
{
    // The weighting follows the rate, and 100 ms is round (rate / 10)
    // samples at any rate: 5 s less one sample finish 49 sub-blocks, the
    // last sample the 50th. A 5 kHz tone sits on the shelf: the published
    // 48 kHz sections weigh it 3.32 dB above 1 kHz.
    for (auto [rate, subBlock] : { std::pair { 32000.0, 3200 }, { 44100.0, 4410 }, { 48000.0, 4800 }, { 88200.0, 8820 },
                                   { 96000.0, 9600 }, { 176400.0, 17640 }, { 192000.0, 19200 } })
    {
        for (auto [hz, lufs] : { std::pair { 1000.0, -23.0 }, { 5000.0, -23.0 + 3.32 } })
        {
            const Stereo signal = tones (rate, { { 5.0, -23.0 } }, hz);
            ASSERT_EQ (signal.size(), (size_t) (50 * subBlock));
            Stereo allButLast = signal, last;
            last.left.assign (1, signal.left.back());
            last.right = last.left;
            allButLast.left.pop_back();
            allButLast.right.pop_back();

            Measurement m (rate);
            m.play (allButLast, 1024);
            EXPECT_EQ (m.meter.subBlocksMeasured(), 49) << rate;
            m.play (last, 1);
            EXPECT_EQ (m.meter.subBlocksMeasured(), 50) << rate;
            EXPECT_NEAR (m.meter.integratedLufs(), lufs, 0.03) << hz << " Hz at " << rate;
            EXPECT_NEAR (m.meter.momentaryLufs(), lufs, 0.03) << hz << " Hz at " << rate;
        }
    }
}

TEST (LoudnessR128, AnyBlockSizeMeasuresExactlyWhatOneBlockDoes)
{
    // Pink noise in three levels with silence between, at 44.1 kHz (4410
    // samples a sub-block, a multiple of none of the block sizes).
    const double rate = 44100.0;
    Stereo signal;
    for (auto [seconds, db] : { std::pair { 4.0, -18.0 }, { 1.5, -200.0 }, { 5.0, -30.0 }, { 3.3, -12.0 } })
    {
        const auto n = (size_t) (seconds * rate);
        const auto l = pinkNoise (n, db, (uint32_t) n), r = pinkNoise (n, db, (uint32_t) n + 7);
        signal.left.insert (signal.left.end(), l.begin(), l.end());
        signal.right.insert (signal.right.end(), r.begin(), r.end());
    }

    Measurement whole (rate);
    whole.play (signal, (int) signal.size());
    ASSERT_GT (whole.meter.loudnessRangeLu(), 1.0);

    for (int blockSize : { 1, 13, 4096, 4410, 4411 })
    {
        Measurement m (rate);
        m.play (signal, blockSize);
        EXPECT_EQ (m.meter.subBlocksMeasured(), whole.meter.subBlocksMeasured()) << blockSize;
        EXPECT_EQ (m.meter.integratedLufs(), whole.meter.integratedLufs()) << blockSize;
        EXPECT_EQ (m.meter.loudnessRangeLu(), whole.meter.loudnessRangeLu()) << blockSize;
        EXPECT_EQ (m.meter.momentaryLufs(), whole.meter.momentaryLufs()) << blockSize;
        EXPECT_EQ (m.meter.shortTermLufs(), whole.meter.shortTermLufs()) << blockSize;
        EXPECT_EQ (m.meter.truePeakMaxDb(), whole.meter.truePeakMaxDb()) << blockSize;
    }
}

TEST (LoudnessR128, ResetStartsAFreshMeasurementAtTheNextBlock)
{
    // The loud part ends inside a sub-block, which the reset drops.
    const Stereo loud = tones (fs, { { 4.05, -6.0 } });
    const Stereo quiet = tones (fs, { { 6.0, -30.0 } });

    for (bool consumedBeforeReset : { true, false })
    {
        SCOPED_TRACE (consumedBeforeReset ? "consumed before the reset" : "loud sub-blocks still waiting");
        LoudnessR128Feed feed;
        feed.prepare (fs);
        LoudnessR128 meter;
        for (size_t start = 0; start < loud.size(); start += 1000)
        {
            const int n = (int) std::min<size_t> (1000, loud.size() - start);
            feed.process (loud.left.data() + start, loud.right.data() + start, n, 2);
        }
        if (consumedBeforeReset)
        {
            meter.update (feed);
            ASSERT_NEAR (meter.integratedLufs(), -6.0, 0.1);
        }

        meter.reset (feed);
        EXPECT_EQ (meter.momentaryLufs(), LoudnessR128::floorLufs);
        EXPECT_EQ (meter.shortTermLufs(), LoudnessR128::floorLufs);
        EXPECT_EQ (meter.integratedLufs(), LoudnessR128::floorLufs);
        EXPECT_EQ (meter.loudnessRangeLu(), 0.0);
        EXPECT_EQ (meter.truePeakMaxDb(), LoudnessR128::floorDbtp);
        meter.update (feed); // the audio thread has not seen the reset yet
        EXPECT_EQ (meter.integratedLufs(), LoudnessR128::floorLufs);
        EXPECT_EQ (meter.truePeakMaxDb(), LoudnessR128::floorDbtp);

        for (size_t start = 0; start < quiet.size(); start += 700)
        {
            const int n = (int) std::min<size_t> (700, quiet.size() - start);
            feed.process (quiet.left.data() + start, quiet.right.data() + start, n, 2);
            meter.update (feed);
        }
        EXPECT_NEAR (meter.integratedLufs(), -30.0, 0.05);
        EXPECT_NEAR (meter.loudnessRangeLu(), 0.0, 0.05);
        EXPECT_NEAR (meter.truePeakMaxDb(), -30.0, 0.2);
        EXPECT_EQ (meter.subBlocksMeasured(), 60);
    }
}

TEST (LoudnessR128, PrepareStartsAFreshMeasurementTheMeterFollows)
{
    Measurement m (fs);
    m.play (tones (fs, { { 3.0, -10.0 } }), 512);
    ASSERT_NEAR (m.meter.integratedLufs(), -10.0, 0.1);

    m.feed.prepare (44100.0);
    m.play (tones (44100.0, { { 3.0, -40.0 } }), 512);
    EXPECT_NEAR (m.meter.integratedLufs(), -40.0, 0.05);
    EXPECT_NEAR (m.meter.truePeakMaxDb(), -40.0, 0.2);
    EXPECT_EQ (m.meter.subBlocksMeasured(), 30);
}

TEST (LoudnessR128, ASlowConsumerCountsWhatTheRingDroppedAndCarriesOn)
{
    // 60 s without the message thread: the ring keeps its first 256
    // sub-blocks and drops the other 344.
    Measurement m (fs);
    const Stereo minute = tones (fs, { { 60.0, -20.0 } });
    for (size_t start = 0; start < minute.size(); start += 512)
    {
        const int n = (int) std::min<size_t> (512, minute.size() - start);
        m.feed.process (minute.left.data() + start, minute.right.data() + start, n, 2);
    }
    EXPECT_EQ (m.feed.ring.dropped(), 344u);
    m.meter.update (m.feed);
    EXPECT_EQ (m.meter.droppedSubBlocks(), 344u);
    EXPECT_EQ (m.meter.subBlocksMeasured(), 256);
    EXPECT_NEAR (m.meter.integratedLufs(), -20.0, 0.05);

    m.play (tones (fs, { { 10.0, -20.0 } }), 512);
    EXPECT_EQ (m.meter.subBlocksMeasured(), 356);
    EXPECT_EQ (m.meter.droppedSubBlocks(), 344u);
    EXPECT_NEAR (m.meter.momentaryLufs(), -20.0, 0.05);
}

TEST (LoudnessR128, NonFiniteInputCostsItsSubBlockAndNoMore)
{
    Measurement m (fs);
    Stereo signal = tones (fs, { { 10.0, -23.0 } });
    signal.left[48000 + 100] = std::nanf ("");
    signal.right[96000 + 5] = INFINITY;
    m.play (signal, 512);
    EXPECT_NEAR (m.meter.integratedLufs(), -23.0, 0.05);
    EXPECT_NEAR (m.meter.momentaryLufs(), -23.0, 0.05);
    EXPECT_NEAR (m.meter.truePeakMaxDb(), -23.0, 0.2);
}

TEST (LoudnessR128, MeasuringAllocatesNothing)
{
    // The audio half on the audio thread, and the message half's update and
    // reset on the message thread: neither may allocate.
    const Stereo signal = tones (fs, { { 40.0, -20.0 } }, 440.0);
    auto m = std::make_unique<Measurement> (fs);
    int64_t audio = 0, message = 0;
    for (size_t start = 0, block = 0; start < signal.size(); ++block)
    {
        const int n = (int) std::min<size_t> (block % 3 == 0 ? 1 : block % 3 == 1 ? 4801 : 333, signal.size() - start);
        {
            ScopedAllocationCount guard;
            m->feed.process (signal.left.data() + start, signal.right.data() + start, n, block % 7 == 0 ? 1 : 2);
            audio += guard.allocations();
        }
        start += (size_t) n;
        // Nothing is taken for the first 30 s, so the ring fills and drops.
        if (start > 30 * (size_t) fs && block % 40 == 0)
        {
            ScopedAllocationCount guard;
            m->meter.update (m->feed);
            if (block % 400 == 0)
                m->meter.reset (m->feed);
            message += guard.allocations();
        }
    }
    EXPECT_EQ (audio, 0);
    EXPECT_EQ (message, 0);
    EXPECT_GT (m->feed.ring.dropped(), 0u) << "the full ring was part of the run";
}
