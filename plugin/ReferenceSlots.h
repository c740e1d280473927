#pragma once

#include "dsp/SharedConstants.h"
#include "plugin/ReferencePlayer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

// What level matching learned for one reference, kept with its slot.
struct LevelMatchMemory
{
    bool learned = false;
    float refTrimDb = 0.0f, projTrimDb = 0.0f;
};

// One reference at hand: its track, its decoded clip (null until armed), and
// how it was last played.
struct ReferenceSlot
{
    ReferencePlayer::ClipPtr clip;
    juce::String title, artist, url, art;
    SlotTransport transport;
    LevelMatchMemory levelMatch;
    int armStage = 0;      // as the editor's ArmStage
    bool evicted = false;  // unloaded to make room for another; arming again brings it back
    std::uint64_t lastUsed = 0;
};

// Up to eight references armed at once, one of them active (the one the
// player plays and the strip offers). Clips are held in memory up to a
// ceiling; a clip that would pass it unloads the least recently used other
// slots (never the active one, never the one being filled) until it fits, or
// is refused when even that is not enough.
//
// Message thread only.
class ReferenceSlots
{
public:
    static constexpr int count = shared::referenceSlots;
    static constexpr std::uint64_t defaultCeilingBytes = 3ull << 30; // 3 GiB of float samples

    ReferenceSlot& operator[] (int slot) { return slots[(size_t) clampSlot (slot)]; }
    const ReferenceSlot& operator[] (int slot) const { return slots[(size_t) clampSlot (slot)]; }
    static int clampSlot (int slot) { return juce::jlimit (0, count - 1, slot); }
    static bool isSlot (int slot) { return slot >= 0 && slot < count; }

    int active = 0;
    std::uint64_t ceilingBytes = defaultCeilingBytes;

    static std::uint64_t bytesOf (const ReferencePlayer::ClipPtr& clip);
    std::uint64_t bytesHeld() const;

    // Marks the slot as just used (for the least-recently-used rule).
    void touch (int slot) { (*this)[slot].lastUsed = ++clock; }

    // Makes room for a clip of the given size in target: the clips unloaded
    // for it are moved into unloaded (their slots marked evicted). False, with
    // nothing unloaded, when it cannot fit even then.
    bool makeRoom (int target, std::uint64_t bytes, std::vector<ReferencePlayer::ClipPtr>& unloaded);

private:
    std::array<ReferenceSlot, count> slots;
    std::uint64_t clock = 0;
};
