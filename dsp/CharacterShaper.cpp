/*
 * Builds the character shaper's coefficients for a rate and mode, steps one shaper per sample, and
 * moves four shapers' state into and out of vector lanes. makeCharacterTiming must come first:
 * resetCharacterShaper uses its mode to seed the gain. characterGain then runs a three-stage
 * envelope chain, and the fast envelope's excess over the slow one sets a smoothed gain target.
 * loadCharacterLanes and storeCharacterLanes bracket characterGainLanes so each lane's state
 * returns to its own slot.
 */
#include "dsp/CharacterShaper.h"

#include "dsp/Biquad.h"

#include <algorithm>

namespace
{
constexpr float floorGain = character::floorGain;
}

CharacterTiming makeCharacterTiming (double sampleRate, int mode)
{
    CharacterTiming t;
    t.attack = (float) timeCoeff (sampleRate, 1.0);
    t.release = (float) timeCoeff (sampleRate, 25.0);
    t.fast = (float) timeCoeff (sampleRate, 1.5);
    t.slow = (float) timeCoeff (sampleRate, 30.0);
    t.quick = (float) timeCoeff (sampleRate, 0.8);
    t.gentle = (float) timeCoeff (sampleRate, 40.0);
    t.mode = mode;
    // Punch opens fast on an onset and closes over 30 ms; sustain ducks fast
    // and recovers over 40 ms.
    t.gainRise = mode == characterPunch ? t.quick : t.gentle;
    t.gainFall = mode == characterPunch ? t.slow : t.fast;
    return t;
}

void resetCharacterShaper (CharacterShaper& slot, const CharacterTiming& timing)
{
    slot.follower = slot.fastEnv = slot.slowEnv = 0.0f;
    slot.gain = timing.mode == characterPunch ? floorGain : 1.0f;
}

float characterGain (CharacterShaper& slot, const CharacterTiming& timing, float a)
{
    // The follower rises with the 1 ms coefficient and falls with the 25 ms one. fastEnv and
    // slowEnv then smooth it in series, each stage following the one before.
    const float cf = a > slot.follower ? timing.attack : timing.release;
    slot.follower = (slot.follower - a) * cf + a;
    slot.fastEnv = (slot.fastEnv - slot.follower) * timing.fast + slot.follower;
    slot.slowEnv = (slot.slowEnv - slot.fastEnv) * timing.slow + slot.fastEnv;

    // How far the fast envelope stands above the slow one: an onset.
    const float t = std::clamp (((slot.fastEnv - slot.slowEnv) / std::max (slot.fastEnv, 1e-6f) - 0.15f) * 2.0f, 0.0f, 1.0f);
    // Smoothstep: 0.5 maps to 0.5, and the ends stay at 0 and 1 with zero slope.
    const float s = t * t * (3.0f - 2.0f * t);
    // This maps s onto floorGain to 1. In punch mode, s = 0.5 targets 0.5 * 0.95 + 0.05 = 0.525;
    // sustain inverts s, so an onset pulls its target toward 0.05.
    const float target = (timing.mode == characterPunch ? s : 1.0f - s) * (1.0f - floorGain) + floorGain;

    // The gain glides toward the target at a rate set by the mode, with one coefficient for rising
    // and another for falling.
    const float cg = target > slot.gain ? timing.gainRise : timing.gainFall;
    slot.gain = (slot.gain - target) * cg + target;
    return slot.gain;
}

CharacterLanes loadCharacterLanes (const std::array<CharacterShaper*, 4>& slots)
{
    auto lanes = [&] (float CharacterShaper::*member)
    {
        // The pointer to member reads the same field from each of the four slots, so all four
        // slots must be non-null.
        return Lanes4::of (slots[0]->*member, slots[1]->*member, slots[2]->*member, slots[3]->*member);
    };
    return { lanes (&CharacterShaper::follower), lanes (&CharacterShaper::fastEnv), lanes (&CharacterShaper::slowEnv),
             lanes (&CharacterShaper::gain) };
}

void storeCharacterLanes (const CharacterLanes& lanes, const std::array<CharacterShaper*, 4>& slots)
{
    for (int i = 0; i < 4; ++i)
    {
        // Each lane() call stores the whole vector, so every field costs four stores here.
        slots[(size_t) i]->follower = lanes.follower.lane (i);
        slots[(size_t) i]->fastEnv = lanes.fastEnv.lane (i);
        slots[(size_t) i]->slowEnv = lanes.slowEnv.lane (i);
        slots[(size_t) i]->gain = lanes.gain.lane (i);
    }
}
