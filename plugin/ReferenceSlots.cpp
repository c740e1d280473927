/*
 * Counts the bytes of sample data that each slot's clip holds. Before a clip of a given size loads
 * into a target slot, it unloads the least recently used other clips until the total fits under
 * ceilingBytes, sparing the target and the active slot. The unloaded clips go back to the caller
 * through a vector.
 */
#include "plugin/ReferenceSlots.h"

#include "tracks/ReferenceClip.h"

std::uint64_t ReferenceSlots::bytesOf (const ReferencePlayer::ClipPtr& clip)
{
    if (clip == nullptr)
        return 0;
    // Example: a stereo clip of 44100 samples is 2 × 44100 × sizeof(float) bytes.
    return (std::uint64_t) clip->buffer.getNumChannels() * (std::uint64_t) clip->buffer.getNumSamples() * sizeof (float);
}

std::uint64_t ReferenceSlots::bytesHeld() const
{
    std::uint64_t total = 0;
    for (const auto& slot : slots)
        total += bytesOf (slot.clip);
    return total;
}

bool ReferenceSlots::makeRoom (int target, std::uint64_t bytes, std::vector<ReferencePlayer::ClipPtr>& unloaded)
{
    target = clampSlot (target);
    // What stays whatever happens: the active slot; the target's own clip is replaced.
    const auto others = [&] {
        std::uint64_t total = 0;
        for (int i = 0; i < count; ++i)
            if (i != target)
                total += bytesOf (slots[(size_t) i].clip);
        return total;
    };
    // If the active slot is the target, its clip is replaced and counts as 0.
    const std::uint64_t kept = target == active ? 0 : bytesOf (slots[(size_t) active].clip);
    // If the new clip and the active clip alone exceed the ceiling, no unloading could help, so
    // this fails with nothing unloaded.
    if (bytes + kept > ceilingBytes)
        return false;

    while (bytes + others() > ceilingBytes)
    {
        int oldest = -1;
        for (int i = 0; i < count; ++i)
        {
            const auto& slot = slots[(size_t) i];
            if (i == target || i == active || slot.clip == nullptr)
                continue;
            // The smallest lastUsed is chosen; on a tie the lower index wins.
            if (oldest < 0 || slot.lastUsed < slots[(size_t) oldest].lastUsed)
                oldest = i;
        }
        if (oldest < 0)
            return false; // cannot happen: the check above leaves room once the others are gone
        auto& victim = slots[(size_t) oldest];
        // The clip is handed to the caller, and the slot is marked evicted with armStage back at
        // 0.
        unloaded.push_back (std::move (victim.clip));
        victim.clip = nullptr;
        victim.evicted = true;
        victim.armStage = 0;
    }
    return true;
}
