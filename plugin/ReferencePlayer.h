#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

struct ReferenceClip; // tracks/ReferenceClip.h

// The reference player: the installed clip, the transport the page drives,
// the rules that tie it to the host, and the render of one block.
//
// Threads: the message thread installs clips (under clipLock, never held
// by the audio thread for longer than a try) and drives the transport
// through atomics; the audio thread runs the rules and renders, taking the
// clip only when the lock is free at that moment.
class ReferencePlayer
{
public:
    using ClipPtr = juce::ReferenceCountedObjectPtr<ReferenceClip>;

    ReferencePlayer();
    ~ReferencePlayer();

    // Message thread
    void play (double start, double newLoopA, double newLoopB, bool shouldLoop, float newGain);
    void setLoop (double newLoopA, double newLoopB, bool shouldLoop, double sampleRate);
    void setGain (float newGain);
    // The previous clip is handed back, to be released where that does no harm.
    ClipPtr exchangeClip (ClipPtr clip);
    bool hasClip() const;
    double playheadSeconds (double sampleRate) const;

    // Audio thread, at the start of a block. isCurrent: this instance last
    // received play; editorOpen: its window is open.
    void runTransportRules (bool isCurrent, bool editorOpen, bool hostIsPlaying, double sampleRate);
    // Another instance received play: stop here and go back to the region start.
    void stopAndRewind (double sampleRate);

    // Audio thread: renders n samples into outs[0..numOuts) and their mean
    // into mono (unless null); false, with nothing written, when no clip is
    // playing or the clip's lock is busy.
    bool render (float* const* outs, int numOuts, float* mono, int n, double sampleRate);

    std::atomic<int32_t> referenceLength { -1 }; // samples of the last installed clip (0 when cleared)
    std::atomic<bool> playing { false };
    std::atomic<bool> loop { true };
    std::atomic<float> gain { 1.0f };
    std::atomic<double> loopA { 0.0 }, loopB { 0.0 }; // seconds
    std::atomic<double> position { 0.0 };             // samples at the processor's rate
    std::atomic<bool> seekPending { false };
    std::atomic<double> seekTarget { 0.0 };           // seconds
    std::atomic<bool> syncToHost { true };
    std::atomic<bool> suppressSyncEdge { true };

private:
    void rewindToRegionStart (double sampleRate);
    void renderClip (const ReferenceClip& clip, float* const* outs, int numOuts, float* mono, int n, double rate);

    juce::CriticalSection clipLock;
    ClipPtr clip;

    // The host's playing flag as the previous block saw it, one per host rule.
    bool followLastPlaying = false;
    bool stopLastPlaying = false;
};
