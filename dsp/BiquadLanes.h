#pragma once

#include "dsp/Biquad.h"

#include <cmath>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #include <emmintrin.h>
    #define CALYRA_LANES_SSE2 1
#else
    #define CALYRA_LANES_SSE2 0
#endif

// Four independent signals run through biquad sections side by side, one SSE
// lane each (SSE2 is the x86-64 baseline; elsewhere a plain array stands in).
//
// Each lane computes exactly what processBiquad computes for its signal: the
// same products and sums in the same order, in single precision, so a lane's
// output is bit for bit the per-sample code's. Nothing here may be contracted
// into fused multiply-adds (the library is built with -ffp-contract=off).

struct Lanes4
{
#if CALYRA_LANES_SSE2
    __m128 v;

    static Lanes4 load (const float* p) { return { _mm_load_ps (p) }; }
    void store (float* p) const { _mm_store_ps (p, v); }
    static Lanes4 splat (float x) { return { _mm_set1_ps (x) }; }
    static Lanes4 of (float a, float b, float c, float d) { return { _mm_setr_ps (a, b, c, d) }; }
    static Lanes4 zero() { return { _mm_setzero_ps() }; }

    friend Lanes4 operator+ (Lanes4 a, Lanes4 b) { return { _mm_add_ps (a.v, b.v) }; }
    friend Lanes4 operator- (Lanes4 a, Lanes4 b) { return { _mm_sub_ps (a.v, b.v) }; }
    friend Lanes4 operator* (Lanes4 a, Lanes4 b) { return { _mm_mul_ps (a.v, b.v) }; }

    // |a| lane by lane (the sign bit cleared, as std::abs does).
    static Lanes4 abs (Lanes4 a) { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }

    // A lane mask for select(): lane i chosen where on[i].
    static Lanes4 mask (bool l0, bool l1, bool l2, bool l3)
    {
        return { _mm_castsi128_ps (_mm_setr_epi32 (l0 ? -1 : 0, l1 ? -1 : 0, l2 ? -1 : 0, l3 ? -1 : 0)) };
    }
    // m ? a : b, lane by lane, for a mask from mask() or a comparison.
    static Lanes4 select (Lanes4 m, Lanes4 a, Lanes4 b) { return { _mm_or_ps (_mm_and_ps (m.v, a.v), _mm_andnot_ps (m.v, b.v)) }; }

    friend Lanes4 operator/ (Lanes4 a, Lanes4 b) { return { _mm_div_ps (a.v, b.v) }; }
    // Comparisons give masks (false where either side is NaN).
    static Lanes4 greater (Lanes4 a, Lanes4 b) { return { _mm_cmpgt_ps (a.v, b.v) }; }
    static Lanes4 less (Lanes4 a, Lanes4 b) { return { _mm_cmplt_ps (a.v, b.v) }; }
    static Lanes4 both (Lanes4 m, Lanes4 n) { return { _mm_and_ps (m.v, n.v) }; }
    static Lanes4 either (Lanes4 m, Lanes4 n) { return { _mm_or_ps (m.v, n.v) }; }
    static Lanes4 notMask (Lanes4 m) { return { _mm_xor_ps (m.v, _mm_castsi128_ps (_mm_set1_epi32 (-1))) }; }
#else
    float v[4];

    static Lanes4 load (const float* p) { return { { p[0], p[1], p[2], p[3] } }; }
    void store (float* p) const
    {
        for (int i = 0; i < 4; ++i)
            p[i] = v[i];
    }
    static Lanes4 splat (float x) { return { { x, x, x, x } }; }
    static Lanes4 of (float a, float b, float c, float d) { return { { a, b, c, d } }; }
    static Lanes4 zero() { return splat (0.0f); }

    template <typename Op>
    static Lanes4 map (Lanes4 a, Lanes4 b, Op op)
    {
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }
    friend Lanes4 operator+ (Lanes4 a, Lanes4 b) { return map (a, b, [] (float x, float y) { return x + y; }); }
    friend Lanes4 operator- (Lanes4 a, Lanes4 b) { return map (a, b, [] (float x, float y) { return x - y; }); }
    friend Lanes4 operator* (Lanes4 a, Lanes4 b) { return map (a, b, [] (float x, float y) { return x * y; }); }
    static Lanes4 abs (Lanes4 a) { return map (a, a, [] (float x, float) { return std::fabs (x); }); }
    static Lanes4 mask (bool l0, bool l1, bool l2, bool l3) { return of (l0 ? 1.0f : 0.0f, l1 ? 1.0f : 0.0f, l2 ? 1.0f : 0.0f, l3 ? 1.0f : 0.0f); }
    static Lanes4 select (Lanes4 m, Lanes4 a, Lanes4 b)
    {
        return { { m.v[0] != 0.0f ? a.v[0] : b.v[0], m.v[1] != 0.0f ? a.v[1] : b.v[1], m.v[2] != 0.0f ? a.v[2] : b.v[2],
                   m.v[3] != 0.0f ? a.v[3] : b.v[3] } };
    }
    friend Lanes4 operator/ (Lanes4 a, Lanes4 b) { return map (a, b, [] (float x, float y) { return x / y; }); }
    static Lanes4 greater (Lanes4 a, Lanes4 b) { return map (a, b, [] (float x, float y) { return x > y ? 1.0f : 0.0f; }); }
    static Lanes4 less (Lanes4 a, Lanes4 b) { return map (a, b, [] (float x, float y) { return x < y ? 1.0f : 0.0f; }); }
    static Lanes4 both (Lanes4 m, Lanes4 n) { return map (m, n, [] (float x, float y) { return x != 0.0f && y != 0.0f ? 1.0f : 0.0f; }); }
    static Lanes4 either (Lanes4 m, Lanes4 n) { return map (m, n, [] (float x, float y) { return x != 0.0f || y != 0.0f ? 1.0f : 0.0f; }); }
    static Lanes4 notMask (Lanes4 m) { return map (m, m, [] (float x, float) { return x != 0.0f ? 0.0f : 1.0f; }); }
#endif

    // std::max (a, b) lane by lane: b only where a < b (so a NaN in a stays).
    static Lanes4 max (Lanes4 a, Lanes4 b) { return select (less (a, b), b, a); }

    // a > b ? a : c, lane by lane; a NaN compares false, as in scalar code.
    static Lanes4 greaterOr (Lanes4 a, Lanes4 b, Lanes4 c) { return select (greater (a, b), a, c); }

    float lane (int i) const
    {
        alignas (16) float out[4];
        store (out);
        return out[i];
    }
};

// A stereo pair's frame i in lanes 0 and 1 (a null right channel reads as
// silence; lanes 2 and 3 are zero), and back.
inline Lanes4 stereoFrame (const float* left, const float* right, int i)
{
    return Lanes4::of (left[i], right != nullptr ? right[i] : 0.0f, 0.0f, 0.0f);
}

inline void storeStereoFrame (Lanes4 frame, float* left, float* right, int i)
{
    alignas (16) float out[4];
    frame.store (out);
    left[i] = out[0];
    if (right != nullptr)
        right[i] = out[1];
}

// One section's coefficients for each lane (lanes may differ).
struct BiquadLaneCoeffs
{
    Lanes4 b0, b1, b2, a1, a2;
};

BiquadLaneCoeffs laneCoeffs (const BiquadCoeffs& all);
BiquadLaneCoeffs laneCoeffs (const BiquadCoeffs& l0, const BiquadCoeffs& l1, const BiquadCoeffs& l2, const BiquadCoeffs& l3);

// One section's history for each lane.
struct BiquadLaneState
{
    Lanes4 x1 = Lanes4::zero(), x2 = Lanes4::zero(), y1 = Lanes4::zero(), y2 = Lanes4::zero();
};

// m ? a : b for every part of the history.
inline BiquadLaneState selectLanes (Lanes4 m, const BiquadLaneState& a, const BiquadLaneState& b)
{
    return { Lanes4::select (m, a.x1, b.x1), Lanes4::select (m, a.x2, b.x2), Lanes4::select (m, a.y1, b.y1), Lanes4::select (m, a.y2, b.y2) };
}

// Lane i's history as a scalar section's, and back.
BiquadState laneState (const BiquadLaneState& s, int lane);
void setLaneState (BiquadLaneState& s, int lane, const BiquadState& state);

// processBiquad on every lane: b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, summed
// left to right.
inline Lanes4 processBiquadLanes (BiquadLaneState& s, const BiquadLaneCoeffs& c, Lanes4 x)
{
    const Lanes4 y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// A block of four interleaved signals (frame i in samples[4 i .. 4 i + 3],
// 16-byte aligned) through one section, in place. One section over the whole
// block keeps its history in registers; its four lanes share each step.
void runSectionOverLanes (BiquadLaneState& state, const BiquadLaneCoeffs& coeffs, float* samples, int frames);

// Two sections in cascade, first then second, in one pass: the two feedback
// loops overlap, so the pair costs about what one section costs alone.
void runSectionPairOverLanes (BiquadLaneState& first, const BiquadLaneCoeffs& firstCoeffs, BiquadLaneState& second,
                              const BiquadLaneCoeffs& secondCoeffs, float* samples, int frames);

// A cascade of sections (*states[k] with *coeffs[k]), two at a time.
void runCascadeOverLanes (BiquadLaneState* const* states, const BiquadLaneCoeffs* const* coeffs, int sections, float* samples, int frames);

// Frames of interleaved scratch the lane stages work through at a time.
constexpr int laneChunkFrames = 256;

struct alignas (16) LaneScratch
{
    float samples[4 * laneChunkFrames];
};

// Interleaves up to four planar signals (a null pointer reads as silence) into
// scratch, and back (a null pointer is skipped).
void interleaveLanes (const float* const* signals, int offset, int frames, LaneScratch& scratch);
void deinterleaveLanes (const LaneScratch& scratch, float* const* signals, int offset, int frames);
