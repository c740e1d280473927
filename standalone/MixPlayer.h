#pragma once

#include "tracks/ReferenceClip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

// The standalone application's project signal: a bounced mix, decoded whole
// at the device's rate, played from the start and looped at its end. It is
// also the processor's play head, so the reference follows its start and stop
// as it follows a DAW's transport (no tempo is claimed: a mix file has none).
//
// Threads: setClip, setPlaying, seek and the readers of the state run on the
// message thread; beginBlock and getPosition on the audio thread, which only
// try-locks the clip and never lets go of the last reference to one.
class MixPlayer : public juce::AudioPlayHead
{
public:
    // Installs a clip (or none), keeping the place in seconds; returns the
    // clip it replaces, for the caller to free off the audio thread.
    ReferenceClip::Ptr setClip (ReferenceClip::Ptr clip);
    bool hasClip() const;
    void setPlaying (bool shouldPlay);
    void togglePlaying() { setPlaying (! isPlaying()); }
    bool isPlaying() const { return playing.load(); }
    void seekSeconds (double seconds);
    double positionSeconds() const;
    double lengthSeconds() const;
    double clipSampleRate() const { return clipRate.load(); }

    // Audio thread, once per device block before the processor runs: writes
    // the next numSamples of the mix into the two channels (silence while
    // stopped, without a clip or when the clip is busy being replaced) and
    // advances. A mono mix goes to both channels.
    void render (float* left, float* right, int numSamples);

    // The state at the start of the block render last wrote.
    juce::Optional<PositionInfo> getPosition() const override;

private:
    mutable juce::SpinLock clipLock;
    ReferenceClip::Ptr clip; // guarded by clipLock
    std::atomic<int64_t> clipLength { 0 };
    std::atomic<double> clipRate { 44100.0 };

    std::atomic<bool> playing { false };
    std::atomic<int64_t> position { 0 };     // the next sample to play
    std::atomic<int64_t> seekTarget { -1 };  // taken by the next block
    std::atomic<int64_t> blockStart { 0 };
    std::atomic<bool> blockPlaying { false };
};
