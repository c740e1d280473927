#pragma once

#include "dsp/Biquad.h"

#include <array>
#include <atomic>

// Transient hits in one frequency band of a mono signal (kick region, snare
// and click region). A hit starts when the fast envelope jumps well above the
// slow one and ends when it settles; each finished hit pulls the published
// level towards its peak, and the level decays with a 10 s time constant.
//
// process() and reset() belong to the audio thread (or to prepare); level is
// an atomic any thread may read.
struct HitDetector
{
    void prepare (double sampleRate, double lowHz, double highHz);
    void process (const float* samples, int count);
    void reset();

    float levelDb() const;

    std::atomic<float> level { 0.0f }; // linear

    // Audio thread only.
    BiquadCoeffs highPass; // lower band edge
    BiquadCoeffs lowPass;  // upper band edge
    BiquadState hpState;
    BiquadState lpState;
    float follower = 0.0f; // rectified peak follower, rise 1 ms, fall 25 ms
    float fastEnv = 0.0f;  // follower smoothed over 1.5 ms
    float slowEnv = 0.0f;  // fastEnv smoothed over 30 ms
    bool inHit = false;
    float hitPeak = 0.0f; // largest fastEnv of the current hit
    float rise = 0.0f, fall = 0.0f, fast = 0.0f, slow = 0.0f, levelDecay = 0.0f;

    // After a block: a detector whose filters or envelopes went NaN or
    // infinite starts afresh; the level is published.
    void finishBlock (float newLevel);

private:
    void resetEnvelopes();
};

// Four detectors at once, one vector lane each, each on its own input (inputs
// may be shared): every detector ends the block exactly as its own process()
// would leave it.
void processHitLanes (const std::array<HitDetector*, 4>& detectors, const std::array<const float*, 4>& inputs, int count);
