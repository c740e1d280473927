// The reference player: transport commands from the page, the rules that tie
// the transport to the host and to other instances, and the block render.

#include "plugin/BrevantProcessor.h"
#include "tracks/ReferenceClip.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float maximumGain = 4.0f;
constexpr double loopMoveThresholdSeconds = 0.005;

float clampGain (float g)
{
    return std::clamp (g, 0.0f, maximumGain);
}

// floor(seconds * rate) as a sample index, kept inside [low, high].
int64_t sampleIndex (double seconds, double rate, int64_t low, int64_t high)
{
    const double index = std::floor (seconds * rate);
    if (! (index >= (double) low)) // also catches NaN
        return low;
    return index >= (double) high ? high : (int64_t) index;
}
} // namespace

//==============================================================================
void BrevantProcessor::play (double start, double newLoopA, double newLoopB, bool shouldLoop, float newGain)
{
    currentProcessor.store (this);
    loopA.store (newLoopA);
    loopB.store (newLoopB);
    loop.store (shouldLoop);
    gain.store (clampGain (newGain));
    seekTarget.store (std::max (start, 0.0));
    seekPending.store (true);
    // Last: a block that sees playing also sees the region, gain and seek above.
    playing.store (true);
}

void BrevantProcessor::stop()
{
    playing.exchange (false);
}

void BrevantProcessor::setLoop (double newLoopA, double newLoopB, bool shouldLoop)
{
    const double previousA = loopA.exchange (newLoopA);
    loopB.exchange (newLoopB);
    loop.exchange (shouldLoop);

    // Nudging the region start by a hair while playing must not restart it.
    if (std::abs (newLoopA - previousA) > loopMoveThresholdSeconds && playing.load())
    {
        const double target = std::max (newLoopA, 0.0);
        seekTarget.exchange (target);
        seekPending.exchange (true);
        position.exchange (target * sampleRate);
    }
}

void BrevantProcessor::setGain (float newGain)
{
    gain.exchange (clampGain (newGain));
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
    referenceLength.exchange (clip != nullptr ? clip->buffer.getNumSamples() : 0);
    const juce::ScopedLock lock (referenceLock);
    std::swap (clip, referenceClip);
    return clip;
}

bool BrevantProcessor::hasReferenceClip() const
{
    const juce::ScopedLock lock (referenceLock);
    return referenceClip != nullptr && referenceClip->buffer.getNumSamples() > 0;
}

double BrevantProcessor::getPlayheadSeconds() const
{
    return sampleRate > 0.0 ? position.load() / sampleRate : 0.0;
}

void BrevantProcessor::setTrackInfo (const juce::String& title, const juce::String& artist)
{
    trackTitle = title;
    trackArtist = artist;
}

//==============================================================================
void BrevantProcessor::rewindToRegionStart()
{
    position.exchange (loopA.load() * sampleRate);
}

void BrevantProcessor::stopIfNotCurrent()
{
    // Only the instance that last received play keeps playing.
    if (currentProcessor.load() != this && playing.exchange (false))
        rewindToRegionStart();
}

void BrevantProcessor::runTransportRules()
{
    stopIfNotCurrent();

    const bool hostIsPlaying = hostPlaying.load();

    // While the window is closed, the current instance starts and stops with the host.
    if (currentProcessor.load() == this && syncToHost.load() && ! editorOpen.load())
    {
        if (! suppressSyncEdge.exchange (false))
        {
            if (hostIsPlaying && ! followLastPlaying)
            {
                seekTarget.exchange (loopA.load());
                seekPending.exchange (true);
                playing.exchange (true);
            }
            else if (! hostIsPlaying && followLastPlaying)
            {
                playing.exchange (false);
                rewindToRegionStart();
            }
        }
        followLastPlaying = hostIsPlaying;
    }

    // A host stop stops the reference in every instance, window open or not.
    const bool wasPlaying = stopLastPlaying;
    stopLastPlaying = hostIsPlaying;
    if (syncToHost.load() && wasPlaying && ! hostIsPlaying && playing.load())
    {
        playing.exchange (false);
        rewindToRegionStart();
    }
}

//==============================================================================
void BrevantProcessor::renderReference (BlockContext& block)
{
    block.rendered = false;

    const juce::ScopedTryLock lock (referenceLock);
    if (! lock.isLocked() || referenceClip == nullptr || referenceClip->buffer.getNumSamples() <= 0)
        return;
    if (! playing.load() || ! block.fits)
        return;

    renderClip (*referenceClip, block);
    block.rendered = true;
}

// One clip sample per output sample, no interpolation and no fade. The block
// is copied in runs between region-end events, which is exactly the same as
// stepping sample by sample.
void BrevantProcessor::renderClip (const Clip& clip, const BlockContext& block)
{
    const auto& source = clip.buffer;
    const int64_t length = source.getNumSamples();
    const int clipChannels = source.getNumChannels();
    const float g = gain.load();
    const bool looping = loop.load();
    const double a = loopA.load();
    const double b = loopB.load();
    const double rate = sampleRate;

    const int64_t loopStart = sampleIndex (a, rate, 0, length - 1);
    int64_t loopEnd = length;
    if (b > a)
    {
        const int64_t e = sampleIndex (b, rate, 0, length);
        loopEnd = std::max (e, loopStart + 1);
    }

    double p = position.load();
    if (seekPending.exchange (false))
    {
        const double target = seekTarget.load() * rate;
        p = target < 0.0 ? 0.0 : std::min ((double) length, target);
    }
    if (looping && (p < (double) loopStart || p >= (double) loopEnd))
        p = (double) loopStart;
    // A region start below zero rewinds to a negative position; reading starts at 0.
    p = std::max (p, 0.0);

    const int outs = std::min (block.outs, referenceRender.getNumChannels());
    float* mono = block.analyse ? referenceMono.data() : nullptr;
    const float monoScale = outs > 0 ? 1.0f / (float) outs : 0.0f;

    int i = 0;
    while (i < block.n)
    {
        if (p >= (double) loopEnd)
        {
            if (looping)
            {
                p = (double) loopStart;
                continue;
            }

            // Region end without looping: the rest of the block is silence
            // and the position stays at the end.
            for (int c = 0; c < outs; ++c)
                juce::FloatVectorOperations::clear (referenceRender.getWritePointer (c, i), block.n - i);
            if (mono != nullptr)
                juce::FloatVectorOperations::clear (mono + i, block.n - i);
            playing.exchange (false);
            break;
        }

        // Samples until p reaches the region end, with p's fraction carried along.
        const int run = (int) std::min<double> (block.n - i, std::ceil ((double) loopEnd - p));
        const int k = (int) std::min<int64_t> ((int64_t) p, length - 1);

        for (int c = 0; c < outs; ++c)
            juce::FloatVectorOperations::copyWithMultiply (referenceRender.getWritePointer (c, i),
                                                           source.getReadPointer (std::min (c, clipChannels - 1), k),
                                                           g, run);
        if (mono != nullptr)
        {
            juce::FloatVectorOperations::copy (mono + i, referenceRender.getReadPointer (0, i), run);
            for (int c = 1; c < outs; ++c)
                juce::FloatVectorOperations::add (mono + i, referenceRender.getReadPointer (c, i), run);
            juce::FloatVectorOperations::multiply (mono + i, monoScale, run);
        }

        i += run;
        p += run;
    }

    position.store (p);
}
