#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Points for a vectorscope of one source: every few samples' mid (L+R)/2 and
// side (L-R)/2, about 6000 points a second at any sample rate, in a ring the
// audio thread writes and the message thread reads without either waiting.
// Decimating by picking samples, not by filtering, is what a vectorscope
// wants: each point is a moment of the signal as it was.
class ScopeRing
{
public:
    static constexpr int capacity = 1024; // points: 170 ms at 6000 a second
    static constexpr double pointsPerSecond = 6000.0;

    // While no block runs.
    void prepare (double sampleRate);

    // Audio thread. A mono source (right null or channels 1) has no side.
    void push (const float* left, const float* right, int n, int channels);

    // Any thread: copies up to maxPoints of the newest points, oldest first,
    // as mid, side pairs into dest (2 * maxPoints floats). Points the writer
    // overwrote while they were being copied are left out. Returns the count.
    int copyLatest (float* dest, int maxPoints) const;

private:
    std::array<std::atomic<float>, 2 * capacity> points {};
    std::atomic<std::uint64_t> claimed { 0 }, total { 0 }; // as in SampleHistory
    int step = 8;  // samples per point
    int phase = 0; // samples until the next point; the audio thread's own
};
