#include "plugin/ReferencePlayer.h"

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

ReferencePlayer::ReferencePlayer() = default;
ReferencePlayer::~ReferencePlayer() = default;

//==============================================================================
// Message thread

void ReferencePlayer::play (double start, double newLoopA, double newLoopB, bool shouldLoop, float newGain)
{
    loopA.store (newLoopA);
    loopB.store (newLoopB);
    loop.store (shouldLoop);
    gain.store (clampGain (newGain));
    seekTarget.store (std::max (start, 0.0));
    seekPending.store (true);
    // Last: a block that sees playing also sees the region, gain and seek above.
    playing.store (true);
}

void ReferencePlayer::setLoop (double newLoopA, double newLoopB, bool shouldLoop, double sampleRate)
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

void ReferencePlayer::setGain (float newGain)
{
    gain.exchange (clampGain (newGain));
}

ReferencePlayer::ClipPtr ReferencePlayer::exchangeClip (ClipPtr newClip)
{
    referenceLength.exchange (newClip != nullptr ? newClip->buffer.getNumSamples() : 0);
    const juce::ScopedLock lock (clipLock);
    std::swap (newClip, clip);
    // A new track of the active slot comes in at once, with no switch fade.
    outgoing = nullptr;
    switchFade.settle();
    return newClip;
}

void ReferencePlayer::prepareSwitch (double sampleRate, int channels, int capacity)
{
    const juce::ScopedLock lock (clipLock);
    outgoingRender.setSize (std::max (1, channels), std::max (1, capacity));
    prepareCrossfade (switchFade, sampleRate, 0.02, true);
    switchFade.settle();
    outgoing = nullptr;
}

SlotTransport ReferencePlayer::switchClip (ClipPtr newClip, SlotTransport next, bool keepOffset, double sampleRate, ClipPtr& previous)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const juce::ScopedLock lock (clipLock);
    // Nothing renders while the lock is held: these values belong together.
    SlotTransport left;
    left.loopA = loopA.load();
    left.loopB = loopB.load();
    left.loop = loop.load();
    left.gain = gain.load();
    left.position = seekPending.load() ? std::max (seekTarget.load(), 0.0) * rate : position.load();
    left.positionRate = rate;

    double nextPosition = next.positionRate == rate ? next.position : next.positionSeconds() * rate;
    if (keepOffset)
        nextPosition = std::max (next.loopA, 0.0) * rate + std::max (0.0, left.position - std::max (left.loopA, 0.0) * rate);

    if (playing.load() && clip != nullptr && newClip != nullptr && newClip != clip)
    {
        outgoingHold = clip;
        outgoing = clip.get();
        outgoingCursor = { position.load(), left.gain, left.loop, left.loopA, left.loopB, true };
        switchFade.begin();
    }
    else
    {
        outgoingHold = nullptr;
        outgoing = nullptr;
        switchFade.settle();
    }

    previous = clip;
    clip = std::move (newClip);
    referenceLength.exchange (clip != nullptr ? clip->buffer.getNumSamples() : 0);
    loopA.store (next.loopA);
    loopB.store (next.loopB);
    loop.store (next.loop);
    gain.store (clampGain (next.gain));
    seekPending.store (false);
    position.store (std::max (0.0, nextPosition));
    return left;
}

ReferencePlayer::ClipPtr ReferencePlayer::forget (const ReferenceClip* gone)
{
    const juce::ScopedLock lock (clipLock);
    if (gone == nullptr || outgoingHold.get() != gone)
        return nullptr;
    outgoing = nullptr;
    switchFade.settle();
    return std::move (outgoingHold);
}

bool ReferencePlayer::hasClip() const
{
    const juce::ScopedLock lock (clipLock);
    return clip != nullptr && clip->buffer.getNumSamples() > 0;
}

double ReferencePlayer::playheadSeconds (double sampleRate) const
{
    return sampleRate > 0.0 ? position.load() / sampleRate : 0.0;
}

//==============================================================================
// Audio thread

void ReferencePlayer::rewindToRegionStart (double sampleRate)
{
    position.exchange (loopA.load() * sampleRate);
}

void ReferencePlayer::stopAndRewind (double sampleRate)
{
    if (playing.exchange (false))
        rewindToRegionStart (sampleRate);
}

void ReferencePlayer::runTransportRules (bool isCurrent, bool editorOpen, bool hostIsPlaying, double sampleRate)
{
    // While the window is closed, the current instance starts and stops with the host.
    if (isCurrent && syncToHost.load() && ! editorOpen)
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
                rewindToRegionStart (sampleRate);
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
        rewindToRegionStart (sampleRate);
    }
}

bool ReferencePlayer::render (float* const* outs, int numOuts, float* mono, int n, double sampleRate)
{
    const juce::ScopedTryLock lock (clipLock);
    if (! lock.isLocked() || clip == nullptr || clip->buffer.getNumSamples() <= 0)
        return false;
    if (! playing.load())
    {
        // A switch's fade does not outlive a stop.
        outgoing = nullptr;
        switchFade.settle();
        return false;
    }

    Cursor cursor;
    cursor.gain = gain.load();
    cursor.looping = loop.load();
    cursor.loopA = loopA.load();
    cursor.loopB = loopB.load();
    cursor.position = position.load();
    if (seekPending.exchange (false))
    {
        const double target = seekTarget.load() * sampleRate;
        cursor.position = target < 0.0 ? 0.0 : std::min ((double) clip->buffer.getNumSamples(), target);
    }

    renderClip (*clip, cursor, outs, numOuts, n, sampleRate);
    if (! cursor.playing)
        playing.exchange (false);
    position.store (cursor.position);

    fadeOutgoing (outs, numOuts, n, sampleRate);
    if (mono != nullptr)
        mixToMono (outs, numOuts, mono, n);
    return true;
}

void ReferencePlayer::fadeOutgoing (float* const* outs, int numOuts, int n, double sampleRate)
{
    if (outgoing == nullptr || ! switchFade.active())
    {
        outgoing = nullptr;
        return;
    }
    // A block larger than prepared ends the fade at once rather than allocate.
    if (n > outgoingRender.getNumSamples() || numOuts > outgoingRender.getNumChannels())
    {
        outgoing = nullptr;
        switchFade.settle();
        return;
    }

    renderClip (*outgoing, outgoingCursor, outgoingRender.getArrayOfWritePointers(), numOuts, n, sampleRate);
    for (int c = 0; c < numOuts; ++c)
        mixChannel (switchFade, outgoingRender.getReadPointer (c), outs[c], outs[c], n);
    advance (switchFade, n);
    if (! switchFade.active())
        outgoing = nullptr;
}

void ReferencePlayer::mixToMono (float* const* outs, int numOuts, float* mono, int n)
{
    if (numOuts <= 0)
    {
        juce::FloatVectorOperations::clear (mono, n);
        return;
    }
    juce::FloatVectorOperations::copy (mono, outs[0], n);
    for (int c = 1; c < numOuts; ++c)
        juce::FloatVectorOperations::add (mono, outs[c], n);
    juce::FloatVectorOperations::multiply (mono, 1.0f / (float) numOuts, n);
}

// One clip sample per output sample, no interpolation and no fade. The block
// is copied in runs between region-end events, which is exactly the same as
// stepping sample by sample.
void ReferencePlayer::renderClip (const ReferenceClip& clip, Cursor& cursor, float* const* outChannels, int numOuts, int n, double rate)
{
    const auto& source = clip.buffer;
    const int64_t length = source.getNumSamples();
    const int clipChannels = source.getNumChannels();
    const float g = cursor.gain;
    const bool looping = cursor.looping;
    const double a = cursor.loopA;
    const double b = cursor.loopB;

    const int64_t loopStart = sampleIndex (a, rate, 0, length - 1);
    int64_t loopEnd = length;
    if (b > a)
    {
        const int64_t e = sampleIndex (b, rate, 0, length);
        loopEnd = std::max (e, loopStart + 1);
    }

    double p = cursor.position;
    if (looping && (p < (double) loopStart || p >= (double) loopEnd))
        p = (double) loopStart;
    // A region start below zero rewinds to a negative position; reading starts at 0.
    p = std::max (p, 0.0);

    const int outs = numOuts;
    int i = 0;
    while (i < n)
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
                juce::FloatVectorOperations::clear (outChannels[c] + i, n - i);
            cursor.playing = false;
            break;
        }

        // Samples until p reaches the region end, with p's fraction carried along.
        const int run = (int) std::min<double> (n - i, std::ceil ((double) loopEnd - p));
        const int k = (int) std::min<int64_t> ((int64_t) p, length - 1);

        for (int c = 0; c < outs; ++c)
            juce::FloatVectorOperations::copyWithMultiply (outChannels[c] + i,
                                                           source.getReadPointer (std::min (c, clipChannels - 1), k),
                                                           g, run);
        i += run;
        p += run;
    }

    cursor.position = p;
}
