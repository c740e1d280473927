#pragma once

// A short crossfade from one signal to another, for changes the listener
// would otherwise hear as a click: the monitored source, bypass, the solo band
// coming and going. The fade runs over `length` samples, across blocks; before
// and after it the output is exactly one of the two signals.
//
// Equal power (sin/cos) keeps the loudness of two unrelated signals steady
// through the fade, as when switching between the project and the reference;
// equal gain (linear) is right where both are the same signal in two forms
// (processed and dry, filtered and not), whose sum would otherwise bulge.
struct Crossfade
{
    int length = 480;  // samples; at least 1
    int position = 0;  // samples of the current fade done; length when settled
    bool equalPower = false;

    bool active() const { return position < length; }

    // Starts a fade towards the other of two signals. A fade still under way
    // turns back from where it stands, so the output never jumps.
    void restart() { position = active() ? length - position : 0; }

    // Starts a fade from whatever was heard to something new.
    void begin() { position = 0; }

    // Settles at once: the next blocks are exactly the target.
    void settle() { position = length; }
};

// Sets the fade's length from a duration; a fade under way is settled.
void prepareCrossfade (Crossfade& fade, double sampleRate, double seconds, bool equalPower);

// The samples at the start of a block that are still in the fade.
int fadeSamplesInBlock (const Crossfade& fade, int numSamples);

// out[i] = from[i]·a + to[i]·b over those samples (a null signal is
// silence; out may be from or to); the rest of out is left as it is. The
// same fade serves every channel of a block: mix each, then advance once.
void mixChannel (const Crossfade& fade, const float* from, const float* to, float* out, int numSamples);
void advance (Crossfade& fade, int numSamples);
