#include "tests/support/ClipFixtures.h"
#include "tests/support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 1000.0; // one second is 1000 samples
constexpr int blockSize = 256;
constexpr int switchFade = 20;  // 20 ms
constexpr int startFade = 10;   // the monitor's fade into the reference as it starts
constexpr int slotSpacing = 100000;

// Slot k's clip: the fixture clip with its indices moved up by k * 100000, so
// every output sample says which slot and which sample it came from.
BrevantProcessor::ClipPtr slotClip (int slot, int length = 30000)
{
    BrevantProcessor::ClipPtr clip (new BrevantProcessor::Clip());
    clip->sampleRate = rate;
    clip->buffer.setSize (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            clip->buffer.setSample (c, i, clipSampleValue (c, slot * slotSpacing + i));
    return clip;
}

struct SlotRig
{
    SlotRig()
    {
        host.prepare (rate, blockSize);
        p().setMonitor (false);
    }

    BrevantProcessor& p() { return *host.processor; }

    // Whole blocks; the left channel.
    std::vector<float> listen (int samples)
    {
        std::vector<float> heard;
        while ((int) heard.size() < samples)
        {
            const auto& out = host.run (blockSize);
            heard.insert (heard.end(), out.getReadPointer (0), out.getReadPointer (0) + blockSize);
        }
        return heard;
    }

    ProcessorHarness host;
};

void expectSlotAudio (const std::vector<float>& heard, int slot, int firstIndex, int loopStart, int loopEnd, float gain, int skip,
                      const char* name)
{
    for (int i = skip; i < (int) heard.size(); ++i)
    {
        int k = firstIndex + i;
        if (k >= loopEnd)
            k = loopStart + (k - loopStart) % (loopEnd - loopStart);
        ASSERT_EQ (heard[(size_t) i], gain * clipSampleValue (0, slot * slotSpacing + k)) << name << ", sample " << i;
    }
}
} // namespace

TEST (ReferenceSlots, EachSlotPlaysItsOwnAudioSampleForSampleAndKeepsItsRegionGainAndPlace)
{
    SlotRig rig;
    auto& p = rig.p();
    std::vector<BrevantProcessor::ClipPtr> released;
    for (int slot = 0; slot < 3; ++slot)
        ASSERT_TRUE (p.installSlotClip (slot, slotClip (slot), released));
    p.slots[1].transport = { 10.0, 12.0, true, 0.5f, 10500.0, rate };
    p.slots[2].transport = { 20.0, 25.0, true, 2.0f, 0.0, rate };

    p.play (1.0, 1.0, 5.0, true, 1.0f);
    expectSlotAudio (rig.listen (1024), 0, 1000, 1000, 5000, 1.0f, startFade, "slot 1 from 1 s");

    p.selectSlot (1, false);
    expectSlotAudio (rig.listen (1024), 1, 10500, 10000, 12000, 0.5f, switchFade, "slot 2 where it was left, its region and gain");
    EXPECT_EQ (p.slots[0].transport.position, 2024.0);
    EXPECT_EQ (p.slots[0].transport.loopB, 5.0);

    // The same passage: as far into the new region as the old one was into its own.
    p.selectSlot (2, true);
    expectSlotAudio (rig.listen (512), 2, 20000 + 1524, 20000, 25000, 2.0f, switchFade, "slot 3 at the same offset");

    p.selectSlot (0, false);
    expectSlotAudio (rig.listen (1024), 0, 2024, 1000, 5000, 1.0f, switchFade, "slot 1 again, where it was left");
    EXPECT_EQ (p.slots[2].transport.position, 22036.0);
    EXPECT_FLOAT_EQ (p.slots[2].transport.gain, 2.0f);
}

TEST (ReferenceSlots, TheSwitchFadesWithEqualPowerAndStopsShortWhenTheOutgoingClipIsFreed)
{
    SlotRig rig;
    auto& p = rig.p();
    std::vector<BrevantProcessor::ClipPtr> released;
    for (int slot = 0; slot < 2; ++slot)
        ASSERT_TRUE (p.installSlotClip (slot, slotClip (slot), released));
    p.play (0.0, 0.0, 0.0, true, 1.0f);
    rig.listen (256);

    // Through the fade each sample is both clips' samples under gains whose
    // powers sum to one: halfway, both at about 0.71 (a linear fade: 0.5).
    p.selectSlot (1, false);
    const auto heard = rig.listen (256);
    for (int i = 0; i < switchFade; ++i)
    {
        const float from = clipSampleValue (0, 256 + i), to = clipSampleValue (0, slotSpacing + i);
        EXPECT_GE (heard[(size_t) i], std::min (from, to)) << i;
        EXPECT_LE (heard[(size_t) i], (float) std::sqrt (2.0) * std::max (from, to)) << i;
    }
    const int half = switchFade / 2;
    EXPECT_NEAR (heard[(size_t) half] / (clipSampleValue (0, 256 + half) + clipSampleValue (0, slotSpacing + half)), 0.707, 0.06);
    expectSlotAudio (heard, 1, 0, 0, 30000, 1.0f, switchFade, "after the fade");

    // Replacing the slot that is fading out ends its fade at once.
    p.selectSlot (0, false);
    released.clear();
    ASSERT_TRUE (p.installSlotClip (1, slotClip (5), released));
    expectSlotAudio (rig.listen (256), 0, 256, 0, 30000, 1.0f, 0, "no fade from a clip that is gone");
}

TEST (ReferenceSlots, MemoryCeilingUnloadsTheLeastRecentlyUsedOtherSlotOrRefuses)
{
    BrevantProcessor p;
    const std::uint64_t clipBytes = 2 * 30000 * sizeof (float);
    p.slots.ceilingBytes = 4 * clipBytes;
    std::vector<BrevantProcessor::ClipPtr> released;
    for (int slot = 0; slot < 4; ++slot)
        ASSERT_TRUE (p.installSlotClip (slot, slotClip (slot), released));
    EXPECT_TRUE (released.empty() || std::all_of (released.begin(), released.end(), [] (auto& c) { return c == nullptr; }));
    p.slots.touch (1); // used since: slot 2 is now the least recently used but the active one

    released.clear();
    ASSERT_TRUE (p.installSlotClip (4, slotClip (4), released));
    EXPECT_TRUE (p.slots[2].evicted);
    EXPECT_EQ (p.slots[2].clip, nullptr);
    EXPECT_NE (p.slots[0].clip, nullptr) << "the active slot stays";
    EXPECT_NE (p.slots[1].clip, nullptr);
    EXPECT_EQ (p.slots.bytesHeld(), 4 * clipBytes);

    // Too big even with every other slot unloaded: refused, nothing touched.
    released.clear();
    EXPECT_FALSE (p.installSlotClip (5, slotClip (5, 3 * 30000 + 1), released));
    EXPECT_TRUE (released.empty());
    EXPECT_EQ (p.slots[5].clip, nullptr);
    EXPECT_EQ (p.slots.bytesHeld(), 4 * clipBytes);

    // Three clips' worth fits once all but the active one are gone.
    ASSERT_TRUE (p.installSlotClip (5, slotClip (5, 3 * 30000), released));
    for (int slot : { 1, 3, 4 })
        EXPECT_TRUE (p.slots[slot].evicted) << slot;
    EXPECT_EQ (p.slots.bytesHeld(), 4 * clipBytes);
}
