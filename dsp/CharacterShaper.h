#pragma once

#include "dsp/BiquadLanes.h"

#include <array>

// The character shaper: a transient shaper that keeps either the attacks
// (punch) or the body (sustain) of a signal.
enum CharacterMode
{
    characterOff = 0,
    characterPunch = 1,
    characterSustain = 2
};

// One signal's envelopes and current gain.
struct CharacterShaper
{
    float follower = 0.0f;
    float fastEnv = 0.0f;
    float slowEnv = 0.0f;
    float gain = 0.0f;
};

// Time constants for a sample rate, and the gain glide of the running mode.
struct CharacterTiming
{
    float attack = 0.0f;   // 1 ms: follower rising
    float release = 0.0f;  // 25 ms: follower falling
    float fast = 0.0f;     // 1.5 ms envelope
    float slow = 0.0f;     // 30 ms envelope
    float quick = 0.0f;    // 0.8 ms
    float gentle = 0.0f;   // 40 ms
    int mode = characterOff;
    float gainRise = 0.0f;
    float gainFall = 0.0f;
};

CharacterTiming makeCharacterTiming (double sampleRate, int mode);

// Starts a slot afresh for the timing's mode: punch opens from near silence,
// sustain from unity.
void resetCharacterShaper (CharacterShaper& slot, const CharacterTiming& timing);

// One step for a level a >= 0; returns the gain for this sample.
float characterGain (CharacterShaper& slot, const CharacterTiming& timing, float a);

// Four shapers side by side, one vector lane each: `levels` are their levels
// at one sample, the result their gains, each lane exactly what characterGain
// gives its own slot.
struct CharacterLanes
{
    Lanes4 follower, fastEnv, slowEnv, gain;
};

CharacterLanes loadCharacterLanes (const std::array<CharacterShaper*, 4>& slots);
void storeCharacterLanes (const CharacterLanes& lanes, const std::array<CharacterShaper*, 4>& slots);

namespace character
{
constexpr float floorGain = 0.05f; // the least gain either mode applies
}

inline Lanes4 characterGainLanes (CharacterLanes& s, const CharacterTiming& timing, Lanes4 a)
{
    const Lanes4 cf = Lanes4::select (Lanes4::greater (a, s.follower), Lanes4::splat (timing.attack), Lanes4::splat (timing.release));
    s.follower = (s.follower - a) * cf + a;
    s.fastEnv = (s.fastEnv - s.follower) * Lanes4::splat (timing.fast) + s.follower;
    s.slowEnv = (s.slowEnv - s.fastEnv) * Lanes4::splat (timing.slow) + s.fastEnv;

    // std::clamp (v, 0, 1): 0 below, 1 above, v itself otherwise (NaN too).
    const Lanes4 zero = Lanes4::zero(), one = Lanes4::splat (1.0f);
    const Lanes4 v = ((s.fastEnv - s.slowEnv) / Lanes4::max (s.fastEnv, Lanes4::splat (1e-6f)) - Lanes4::splat (0.15f)) * Lanes4::splat (2.0f);
    const Lanes4 t = Lanes4::select (Lanes4::less (v, zero), zero, Lanes4::select (Lanes4::less (one, v), one, v));
    const Lanes4 smooth = t * t * (Lanes4::splat (3.0f) - Lanes4::splat (2.0f) * t);
    const Lanes4 target = (timing.mode == characterPunch ? smooth : one - smooth) * Lanes4::splat (1.0f - character::floorGain) + Lanes4::splat (character::floorGain);

    const Lanes4 cg = Lanes4::select (Lanes4::greater (target, s.gain), Lanes4::splat (timing.gainRise), Lanes4::splat (timing.gainFall));
    s.gain = (s.gain - target) * cg + target;
    return s.gain;
}
