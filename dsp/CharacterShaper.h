#pragma once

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
