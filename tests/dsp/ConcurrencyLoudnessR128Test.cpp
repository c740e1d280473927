#include "dsp/LoudnessR128.h"
#include "tests/dsp/LoudnessSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace loudness;

// One thread plays the audio thread, feeding a steady tone in blocks of
// changing size; this one plays the message thread, taking sub-blocks,
// reading and resetting. Under ThreadSanitizer this shows the hand-over and
// the reset race-free; everywhere it shows that no reading is ever torn
// between generations or larger than the tone.
TEST (ConcurrencyLoudnessR128, AudioFeedsWhileTheMessageThreadReadsAndResets)
{
    const double rate = 48000.0;
    // 997 whole cycles a second: the tone runs on seamlessly from any
    // position a second earlier.
    const Stereo tone = tones (rate, { { 1.2, -20.0 } }, 997.0);
    LoudnessR128Feed feed;
    feed.prepare (rate);
    LoudnessR128 meter;

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           const int sizes[] = { 1, 64, 333, 4800, 4801, 2048 };
                           size_t at = 0;
                           for (int b = 0; ! done.load(); ++b)
                           {
                               const int n = sizes[b % 6];
                               if (at >= (size_t) rate)
                                   at -= (size_t) rate;
                               feed.process (tone.left.data() + at, tone.right.data() + at, n, 2);
                               at += (size_t) n;
                               blocks.fetch_add (1);
                           }
                       });

    int resets = 0;
    for (int tick = 0; tick < 500 || blocks.load() < 1000; ++tick)
    {
        meter.update (feed);
        // 997 Hz at -20 dBFS peak measures -20 LUFS; nothing reads above it.
        ASSERT_LE (meter.momentaryLufs(), -19.9);
        ASSERT_LE (meter.integratedLufs(), -19.9);
        ASSERT_LE (meter.truePeakMaxDb(), -19.8);
        if (tick % 37 == 0)
        {
            meter.reset (feed);
            ++resets;
        }
        std::this_thread::yield();
    }
    done.store (true);
    audio.join();

    EXPECT_GT (resets, 10);

    // And it measures as before.
    meter.reset (feed);
    for (int b = 0; b < 200; ++b)
        feed.process (tone.left.data() + (b % 10) * 4800, tone.right.data() + (b % 10) * 4800, 4800, 2);
    meter.update (feed);
    EXPECT_NEAR (meter.integratedLufs(), -20.0, 0.02);
    EXPECT_NEAR (meter.momentaryLufs(), -20.0, 0.02);
    EXPECT_NEAR (meter.truePeakMaxDb(), -20.0, 0.2);
}
