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
    return newClip;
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
        return false;

    renderClip (*clip, outs, numOuts, mono, n, sampleRate);
    return true;
}

// One clip sample per output sample, no interpolation and no fade. The block
// is copied in runs between region-end events, which is exactly the same as
// stepping sample by sample.
void ReferencePlayer::renderClip (const ReferenceClip& clip, float* const* outChannels, int numOuts, float* mono, int n, double rate)
{
    const auto& source = clip.buffer;
    const int64_t length = source.getNumSamples();
    const int clipChannels = source.getNumChannels();
    const float g = gain.load();
    const bool looping = loop.load();
    const double a = loopA.load();
    const double b = loopB.load();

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

    const int outs = numOuts;
    const float monoScale = outs > 0 ? 1.0f / (float) outs : 0.0f;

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
            if (mono != nullptr)
                juce::FloatVectorOperations::clear (mono + i, n - i);
            playing.exchange (false);
            break;
        }

        // Samples until p reaches the region end, with p's fraction carried along.
        const int run = (int) std::min<double> (n - i, std::ceil ((double) loopEnd - p));
        const int k = (int) std::min<int64_t> ((int64_t) p, length - 1);

        for (int c = 0; c < outs; ++c)
            juce::FloatVectorOperations::copyWithMultiply (outChannels[c] + i,
                                                           source.getReadPointer (std::min (c, clipChannels - 1), k),
                                                           g, run);
        if (mono != nullptr)
        {
            juce::FloatVectorOperations::copy (mono + i, outChannels[0] + i, run);
            for (int c = 1; c < outs; ++c)
                juce::FloatVectorOperations::add (mono + i, outChannels[c] + i, run);
            juce::FloatVectorOperations::multiply (mono + i, monoScale, run);
        }

        i += run;
        p += run;
    }

    position.store (p);
}
