// The processor's side of the reference player (ReferencePlayer): the page's
// transport commands, the rule that only the instance that last received play
// keeps playing, and the block stages.

#include "plugin/BrevantProcessor.h"
#include "tracks/ReferenceClip.h"

#include <algorithm>

//==============================================================================
// Message thread

void BrevantProcessor::play (double start, double newLoopA, double newLoopB, bool shouldLoop, float newGain)
{
    currentProcessor.store (this);
    player.play (start, newLoopA, newLoopB, shouldLoop, newGain);
}

void BrevantProcessor::stop()
{
    playing.exchange (false);
}

void BrevantProcessor::setLoop (double newLoopA, double newLoopB, bool shouldLoop)
{
    player.setLoop (newLoopA, newLoopB, shouldLoop, sampleRate);
}

void BrevantProcessor::setGain (float newGain)
{
    player.setGain (newGain);
}

void BrevantProcessor::setSyncToHost (bool on)
{
    syncToHost.exchange (on);
}

void BrevantProcessor::setEditorOpen (bool open)
{
    editorOpen.exchange (open);
    // Closing the window while the host plays must not restart the reference.
    if (! open)
        suppressSyncEdge.exchange (true);
}

void BrevantProcessor::setReferenceClip (ClipPtr clip)
{
    // The previous clip is released here, outside the lock.
    exchangeReferenceClip (std::move (clip));
}

BrevantProcessor::ClipPtr BrevantProcessor::exchangeReferenceClip (ClipPtr clip)
{
    auto& slot = slots[slots.active];
    slot.clip = clip;
    slot.evicted = false;
    return player.exchangeClip (std::move (clip));
}

void BrevantProcessor::selectSlot (int slot, bool keepPosition)
{
    if (! ReferenceSlots::isSlot (slot) || slot == slots.active)
        return;
    auto& next = slots[slot];
    ClipPtr previous; // still held by its slot
    slots[slots.active].transport = player.switchClip (next.clip, next.transport, keepPosition, sampleRate, previous);
    slots.active = slot;
    slots.touch (slot);
    setTrackInfo (next.title, next.artist);
    trackUrl = next.url;
}

bool BrevantProcessor::installSlotClip (int slot, ClipPtr clip, std::vector<ClipPtr>& released)
{
    if (! ReferenceSlots::isSlot (slot))
        return false;
    if (! slots.makeRoom (slot, ReferenceSlots::bytesOf (clip), released))
        return false;
    // A clip leaving may still be fading out after a switch: the player lets go of it too.
    for (size_t i = 0, unloaded = released.size(); i < unloaded; ++i)
        if (auto fading = player.forget (released[i].get()); fading != nullptr)
            released.push_back (std::move (fading));

    slots.touch (slot);
    if (slot == slots.active)
    {
        released.push_back (exchangeReferenceClip (std::move (clip)));
        return true;
    }
    auto& target = slots[slot];
    if (auto fading = player.forget (target.clip.get()); fading != nullptr)
        released.push_back (std::move (fading));
    released.push_back (std::move (target.clip));
    target.clip = std::move (clip);
    target.evicted = false;
    return true;
}

bool BrevantProcessor::hasReferenceClip() const
{
    return player.hasClip();
}

double BrevantProcessor::getPlayheadSeconds() const
{
    return player.playheadSeconds (sampleRate);
}

void BrevantProcessor::setTrackInfo (const juce::String& title, const juce::String& artist)
{
    trackTitle = title;
    trackArtist = artist;
}

//==============================================================================
// Audio thread

void BrevantProcessor::stopIfNotCurrent()
{
    // Only the instance that last received play keeps playing.
    if (currentProcessor.load() != this)
        player.stopAndRewind (sampleRate);
}

void BrevantProcessor::runTransportRules()
{
    stopIfNotCurrent();
    player.runTransportRules (currentProcessor.load() == this, editorOpen.load(), hostPlaying.load(), sampleRate);
}

void BrevantProcessor::renderReference (BlockContext& block)
{
    block.rendered = false;
    if (! block.fits)
        return;

    const int numOuts = std::min (block.outs, referenceRender.getNumChannels());
    block.rendered = player.render (referenceRender.getArrayOfWritePointers(), numOuts, block.analyse ? referenceMono.data() : nullptr, block.n,
                                    sampleRate);
}
