/*
 * Plays a decoded clip as a looping stereo source and reports its place as the processor's play
 * head. The message thread swaps clips under clipLock and posts seeks into the atomic seekTarget.
 * The audio thread's render takes any pending seek, try-locks the clip, copies samples, stores the
 * new position, and records the block's start and play state for getPosition. Length and rate are
 * mirrored in atomics so readers never need the lock.
 */
#include "standalone/MixPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ReferenceClip::Ptr MixPlayer::setClip (ReferenceClip::Ptr newClip)
{
    // The place is read in the old clip's seconds before the swap, so it survives a change of
    // sample rate.
    const double seconds = positionSeconds();
    const int64_t length = newClip != nullptr ? newClip->buffer.getNumSamples() : 0;
    // With no clip the rate stays at 44100, like clipRate's initial value, so the divisions in
    // positionSeconds stay finite.
    const double rate = newClip != nullptr ? newClip->sampleRate : 44100.0;
    {
        const juce::SpinLock::ScopedLockType lock (clipLock);
        std::swap (clip, newClip);
        clipLength.store (length);
        clipRate.store (rate);
    }
    // Posted as a seek for the next block. At 2.5 s on a 48000 Hz clip this is sample 120000,
    // clamped to length - 1.
    seekTarget.store (length > 0 ? std::min ((int64_t) std::llround (seconds * rate), length - 1) : 0);
    if (length == 0)
        playing.store (false);
    // The replaced clip goes back to the caller, so its last reference is not dropped here.
    return newClip;
}

bool MixPlayer::hasClip() const
{
    return clipLength.load() > 0;
}

void MixPlayer::setPlaying (bool shouldPlay)
{
    // Playing is refused while there is no clip.
    playing.store (shouldPlay && hasClip());
}

void MixPlayer::seekSeconds (double seconds)
{
    const auto length = clipLength.load();
    if (length <= 0 || ! std::isfinite (seconds))
        return;
    // Non-finite times are ignored. For example, 10 s at 44100 Hz gives 441000, clamped into [0,
    // length - 1].
    seekTarget.store (std::clamp ((int64_t) std::llround (seconds * clipRate.load()), (int64_t) 0, length - 1));
}

double MixPlayer::positionSeconds() const
{
    const auto pending = seekTarget.load();
    // A pending seek is reported before render consumes it, so the readout moves at once.
    return (double) (pending >= 0 ? pending : position.load()) / clipRate.load();
}

double MixPlayer::lengthSeconds() const
{
    return (double) clipLength.load() / clipRate.load();
}

void MixPlayer::render (float* left, float* right, int numSamples)
{
    const auto n = (size_t) std::max (0, numSamples);
    std::memset (left, 0, n * sizeof (float));
    std::memset (right, 0, n * sizeof (float));

    auto pos = position.load();
    // The exchange consumes a seek exactly once, even if another is posted during the block.
    if (const auto target = seekTarget.exchange (-1); target >= 0)
        pos = target;

    const bool isPlaying = playing.load();
    // Recorded before the lock, so getPosition describes this block even when it stays silent.
    blockStart.store (pos);
    blockPlaying.store (isPlaying);

    const juce::SpinLock::ScopedTryLockType lock (clipLock);
    // A try-lock: while setClip holds the lock, this block is silence rather than a wait.
    if (! lock.isLocked() || clip == nullptr)
    {
        position.store (pos);
        return;
    }

    const auto& buffer = clip->buffer;
    const int64_t length = buffer.getNumSamples();
    if (length <= 0)
        return;
    // The clamp guards against a position left over from a longer clip.
    pos = std::clamp<int64_t> (pos, 0, length - 1);

    if (isPlaying)
    {
        const float* sourceLeft = buffer.getReadPointer (0);
        const float* sourceRight = buffer.getReadPointer (std::min (1, buffer.getNumChannels() - 1));
        size_t done = 0;
        while (done < n)
        {
            // With length 1000, pos 990 and n 32, the loop copies 10 samples, wraps pos to 0, then
            // copies 22.
            const auto chunk = (size_t) std::min<int64_t> ((int64_t) (n - done), length - pos);
            std::memcpy (left + done, sourceLeft + pos, chunk * sizeof (float));
            std::memcpy (right + done, sourceRight + pos, chunk * sizeof (float));
            done += chunk;
            pos += (int64_t) chunk;
            if (pos >= length)
                pos = 0; // the mix loops at its end
        }
    }
    position.store (pos);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> MixPlayer::getPosition() const
{
    PositionInfo info;
    const auto start = blockStart.load();
    info.setIsPlaying (blockPlaying.load());
    info.setTimeInSamples (start);
    info.setTimeInSeconds ((double) start / clipRate.load());
    return info;
}
