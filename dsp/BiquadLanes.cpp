/*
 * Converts scalar biquad data to and from four-lane vectors and runs interleaved blocks through
 * cascades of lane sections. laneCoeffs packs each lane's coefficients, and laneState and
 * setLaneState read or replace one lane's history. runCascadeOverLanes splits a cascade into
 * groups of four, then two, then one, and each group makes a single pass over the block.
 * interleaveLanes fills a LaneScratch from planar signals before a run, and deinterleaveLanes
 * copies the result back after it, using the same offset and frame count. That frame count may not
 * exceed laneChunkFrames, or the scratch would overrun.
 */
#include "dsp/BiquadLanes.h"

// The same design on every lane, so four signals share one filter.
BiquadLaneCoeffs laneCoeffs (const BiquadCoeffs& all)
{
    return laneCoeffs (all, all, all, all);
}

BiquadLaneCoeffs laneCoeffs (const BiquadCoeffs& l0, const BiquadCoeffs& l1, const BiquadCoeffs& l2, const BiquadCoeffs& l3)
{
    return { Lanes4::of (l0.b0, l1.b0, l2.b0, l3.b0), Lanes4::of (l0.b1, l1.b1, l2.b1, l3.b1), Lanes4::of (l0.b2, l1.b2, l2.b2, l3.b2),
             Lanes4::of (l0.a1, l1.a1, l2.a1, l3.a1), Lanes4::of (l0.a2, l1.a2, l2.a2, l3.a2) };
}

// Each lane() call stores the whole vector to read one element, so lane must be 0 to 3.
BiquadState laneState (const BiquadLaneState& s, int lane)
{
    return { s.x1.lane (lane), s.x2.lane (lane), s.y1.lane (lane), s.y2.lane (lane) };
}

void setLaneState (BiquadLaneState& s, int lane, const BiquadState& state)
{
    // The vector makes a round trip through aligned memory so that only the chosen lane changes
    // and the other three keep their history.
    auto set = [lane] (Lanes4& v, float x)
    {
        alignas (16) float values[4];
        v.store (values);
        values[lane] = x;
        v = Lanes4::load (values);
    };
    set (s.x1, state.x1);
    set (s.x2, state.x2);
    set (s.y1, state.y1);
    set (s.y2, state.y2);
}

void runSectionOverLanes (BiquadLaneState& state, const BiquadLaneCoeffs& coeffs, float* samples, int frames)
{
    // Locals, so the history stays in registers rather than going through
    // memory the samples might alias.
    BiquadLaneState s = state;
    const BiquadLaneCoeffs c = coeffs;
    // samples must hold 4 * frames floats, 16-byte aligned, because under SSE2 Lanes4::load is an
    // aligned load.
    for (int i = 0; i < frames; ++i)
    {
        float* frame = samples + 4 * i;
        processBiquadLanes (s, c, Lanes4::load (frame)).store (frame);
    }
    // The history is written back once, after the whole block.
    state = s;
}

void runSectionPairOverLanes (BiquadLaneState& first, const BiquadLaneCoeffs& firstCoeffs, BiquadLaneState& second,
                              const BiquadLaneCoeffs& secondCoeffs, float* samples, int frames)
{
    BiquadLaneState s1 = first, s2 = second;
    const BiquadLaneCoeffs c1 = firstCoeffs, c2 = secondCoeffs;
    for (int i = 0; i < frames; ++i)
    {
        float* frame = samples + 4 * i;
        // Each frame's output from the first section feeds the second at the same sample. Because
        // both sections are causal, this matches running first over the whole block and then
        // second.
        processBiquadLanes (s2, c2, processBiquadLanes (s1, c1, Lanes4::load (frame))).store (frame);
    }
    first = s1;
    second = s2;
}

namespace
{
// Four sections in one pass: four feedback loops in flight at once.
void runSectionQuadOverLanes (BiquadLaneState* const* states, const BiquadLaneCoeffs* const* coeffs, float* samples, int frames)
{
    BiquadLaneState s0 = *states[0], s1 = *states[1], s2 = *states[2], s3 = *states[3];
    const BiquadLaneCoeffs c0 = *coeffs[0], c1 = *coeffs[1], c2 = *coeffs[2], c3 = *coeffs[3];
    for (int i = 0; i < frames; ++i)
    {
        float* frame = samples + 4 * i;
        Lanes4 x = Lanes4::load (frame);
        x = processBiquadLanes (s0, c0, x);
        x = processBiquadLanes (s1, c1, x);
        x = processBiquadLanes (s2, c2, x);
        processBiquadLanes (s3, c3, x).store (frame);
    }
    *states[0] = s0;
    *states[1] = s1;
    *states[2] = s2;
    *states[3] = s3;
}
} // namespace

void runCascadeOverLanes (BiquadLaneState* const* states, const BiquadLaneCoeffs* const* coeffs, int sections, float* samples, int frames)
{
    // With sections = 7 there is one quad pass (0 to 3), one pair (4, 5) and then a single section
    // (6). Zero or negative sections run nothing.
    int k = 0;
    for (; k + 3 < sections; k += 4)
        runSectionQuadOverLanes (states + k, coeffs + k, samples, frames);
    for (; k + 1 < sections; k += 2)
        runSectionPairOverLanes (*states[k], *coeffs[k], *states[k + 1], *coeffs[k + 1], samples, frames);
    if (k < sections)
        runSectionOverLanes (*states[k], *coeffs[k], samples, frames);
}

void interleaveLanes (const float* const* signals, int offset, int frames, LaneScratch& scratch)
{
    for (int lane = 0; lane < 4; ++lane)
    {
        // Lane l of frame i goes to samples[4 i + l]: lane 2 of frame 3 is samples[14], read from
        // signals[2][offset + 3].
        float* out = scratch.samples + lane;
        // A null signal writes zeros, so its lane filters silence rather than stale scratch.
        if (const float* in = signals[lane])
            for (int i = 0; i < frames; ++i)
                out[4 * i] = in[offset + i];
        else
            for (int i = 0; i < frames; ++i)
                out[4 * i] = 0.0f;
    }
}

void deinterleaveLanes (const LaneScratch& scratch, float* const* signals, int offset, int frames)
{
    for (int lane = 0; lane < 4; ++lane)
        if (float* out = signals[lane])
        {
            const float* in = scratch.samples + lane;
            for (int i = 0; i < frames; ++i)
                out[offset + i] = in[4 * i];
        }
}
