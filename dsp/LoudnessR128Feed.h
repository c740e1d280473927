#pragma once

#include "dsp/KWeighting.h"
#include "dsp/LoudnessSubBlockRing.h"
#include "dsp/TruePeak.h"

#include <atomic>
#include <cstdint>

// The audio-thread half of the standard loudness measurement of one source
// (LoudnessR128 is the message-thread half). Per channel it K-weights the
// signal and sums its square into 100 ms sub-blocks, round(rate / 10) samples
// long, counted sample-exactly across blocks of any size, and hands each
// finished sub-block to the message thread through a lock-free ring. It also
// holds the largest true peak of either channel since the last reset.
//
// Resets are generations: requestReset() (any thread) bumps the requested
// generation; the audio thread takes it over at the start of its next block,
// dropping the unfinished sub-block and the held true peak, and tags every
// later sub-block with it. The consumer ignores sub-blocks of older
// generations, so a reset takes effect at an exact sample without the two
// threads ever waiting for each other.
//
// Nothing here allocates. About 8 KB, most of it the ring: one per source,
// a member of the processor.
struct LoudnessR128Feed
{
    // Designs the filters for the rate and starts a new generation. Not while
    // process() runs (the processor's prepare).
    void prepare (double sampleRate);

    // Audio thread. Channel 0 is left; right is used when numChannels > 1 and
    // it is not null, otherwise the source is mono and counts once.
    void process (const float* left, const float* right, int count, int numChannels);

    // Any thread: asks the audio thread to start a new measurement; returns
    // the generation that starts. LoudnessR128::reset() calls it.
    uint32_t requestReset() { return resetRequest.fetch_add (1, std::memory_order_acq_rel) + 1; }

    int subBlockLength() const { return length; }

    // Shared with the message thread.
    LoudnessSubBlockRing ring;
    std::atomic<uint32_t> resetRequest { 0 };
    std::atomic<uint32_t> generation { 0 };  // the generation the audio thread measures
    std::atomic<float> truePeakMax { 0.0f }; // linear, largest since that generation began

    // The two halves of process(), after it has taken over a reset request;
    // public so that benchmarks can time them apart.
    void accumulateLoudness (const float* left, const float* right, int count, bool stereo);
    void holdTruePeak (const float* left, const float* right, int count, bool stereo);

    // Audio thread only.
    KWeighting weighting;
    BiquadState shelfState[2] {};
    BiquadState highPassState[2] {};
    TruePeakDetector truePeak[2];
    double sum[2] {};         // squares of the unfinished sub-block
    int filled = 0;           // samples in the unfinished sub-block
    int length = 4800;        // samples per sub-block
    uint32_t activeGeneration = 0;
    float heldPeak = 0.0f;

private:
    void takeOverReset();
    void startGeneration (uint32_t next);
};
