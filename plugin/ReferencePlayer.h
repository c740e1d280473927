#pragma once

#include "dsp/Crossfade.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

struct ReferenceClip; // tracks/ReferenceClip.h

// Where a clip plays and how: its region, looping, gain and read position.
// A reference slot keeps one while another slot plays.
struct SlotTransport
{
    double loopA = 0.0, loopB = 0.0; // seconds; B ignored unless above A
    bool loop = true;
    float gain = 1.0f;
    // The read position, in samples at the rate it was taken at (kept in
    // samples so that a slot resumes on exactly the sample it left).
    double position = 0.0, positionRate = 0.0;

    double positionSeconds() const { return positionRate > 0.0 ? position / positionRate : 0.0; }
};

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

    // While no block runs: room for the outgoing clip of a switch, and the
    // switch's fade.
    void prepareSwitch (double sampleRate, int channels, int capacity);
    // Another slot's clip takes over with its transport: while playing, the
    // clip heard so far fades out (equal power, 20 ms) as the new one fades
    // in, each from its own position. With keepOffset the new clip starts as
    // far into its region as the old one was into its own, so the same
    // passage is compared. Returns the transport the old clip leaves off at;
    // the old clip is handed back through previous.
    SlotTransport switchClip (ClipPtr clip, SlotTransport next, bool keepOffset, double sampleRate, ClipPtr& previous);
    // A clip about to be freed must not be fading out: the fade stops short,
    // and the player's hold on it is handed back.
    ClipPtr forget (const ReferenceClip* clip);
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
    // A clip's transport as one block reads and leaves it.
    struct Cursor
    {
        double position = 0.0; // samples
        float gain = 1.0f;
        bool looping = true;
        double loopA = 0.0, loopB = 0.0;
        bool playing = true;
    };

    void rewindToRegionStart (double sampleRate);
    static void renderClip (const ReferenceClip& clip, Cursor& cursor, float* const* outs, int numOuts, int n, double rate);
    static void mixToMono (float* const* outs, int numOuts, float* mono, int n);
    void fadeOutgoing (float* const* outs, int numOuts, int n, double sampleRate);

    juce::CriticalSection clipLock;
    ClipPtr clip;

    // The clip a slot switch fades out, and where it is (under clipLock).
    // The message thread holds the reference, so the audio thread never frees it.
    ClipPtr outgoingHold;
    const ReferenceClip* outgoing = nullptr;
    Cursor outgoingCursor;
    Crossfade switchFade;
    juce::AudioBuffer<float> outgoingRender;

    // The host's playing flag as the previous block saw it, one per host rule.
    bool followLastPlaying = false;
    bool stopLastPlaying = false;
};
