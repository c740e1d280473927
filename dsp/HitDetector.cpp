#include "dsp/HitDetector.h"

#include "dsp/BiquadLanes.h"
#include "dsp/FiniteGuard.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double bandQ = 0.70710678;
constexpr float hitStartRatio = 0.15f;
constexpr float hitEndRatio = 0.05f;
constexpr float hitFloor = 1e-4f;
constexpr float hitWeight = 0.3f;
} // namespace

void HitDetector::prepare (double sampleRate, double lowHz, double highHz)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    highPass = makeHighPass (rate, lowHz, bandQ);
    lowPass = makeLowPass (rate, highHz, bandQ);
    rise = (float) timeCoeff (rate, 1.0);
    fall = (float) timeCoeff (rate, 25.0);
    fast = (float) timeCoeff (rate, 1.5);
    slow = (float) timeCoeff (rate, 30.0);
    levelDecay = (float) timeCoeff (rate, 10000.0);
    reset();
}

void HitDetector::process (const float* samples, int count)
{
    if (count <= 0 || samples == nullptr)
        return;

    // Work on local copies: the compiler cannot keep members in registers
    // while it must assume the input might alias them.
    const BiquadCoeffs hpCoeffs = highPass, lpCoeffs = lowPass;
    const float riseC = rise, fallC = fall, fastC = fast, slowC = slow, decayC = levelDecay;
    BiquadState hp = hpState, lp = lpState;
    float fol = follower, fastE = fastEnv, slowE = slowEnv, peakOfHit = hitPeak;
    bool hit = inHit;
    float lvl = level.load (std::memory_order_relaxed);

    for (int i = 0; i < count; ++i)
    {
        const float y = std::abs (processBiquad (lp, lpCoeffs, processBiquad (hp, hpCoeffs, samples[i])));
        const float c = y > fol ? riseC : fallC;
        fol = (fol - y) * c + y;
        fastE = (fastE - fol) * fastC + fol;
        slowE = (slowE - fastE) * slowC + fastE;
        const float ratio = (fastE - slowE) / std::max (fastE, 1e-6f);

        if (hit)
        {
            peakOfHit = std::max (peakOfHit, fastE);
            if (ratio < hitEndRatio)
            {
                hit = false;
                lvl += (peakOfHit - lvl) * hitWeight;
                peakOfHit = 0.0f;
            }
        }
        else if (ratio > hitStartRatio && fastE > hitFloor)
        {
            hit = true;
            peakOfHit = fastE;
        }

        lvl *= decayC;
    }

    hpState = hp;
    lpState = lp;
    follower = fol;
    fastEnv = fastE;
    slowEnv = slowE;
    hitPeak = peakOfHit;
    inHit = hit;
    finishBlock (lvl);
}

void HitDetector::finishBlock (float newLevel)
{
    // A NaN or infinite input leaves the filters and envelopes unusable;
    // start the detector afresh rather than read silence from now on.
    const bool envelopesFinite = std::isfinite (follower) && std::isfinite (fastEnv) && std::isfinite (slowEnv) && std::isfinite (hitPeak);
    if (! (envelopesFinite && isFinite (hpState) && isFinite (lpState)))
    {
        resetBiquad (hpState);
        resetBiquad (lpState);
        resetEnvelopes();
    }
    level.store (finiteOrZero (newLevel));
}

void processHitLanes (const std::array<HitDetector*, 4>& detectors, const std::array<const float*, 4>& inputs, int count)
{
    if (count <= 0)
        return;

    auto lanes = [&] (auto member)
    {
        return Lanes4::of (detectors[0]->*member, detectors[1]->*member, detectors[2]->*member, detectors[3]->*member);
    };
    BiquadLaneState hp, lp;
    for (int d = 0; d < 4; ++d)
    {
        setLaneState (hp, d, detectors[(size_t) d]->hpState);
        setLaneState (lp, d, detectors[(size_t) d]->lpState);
    }
    const BiquadLaneCoeffs hpCoeffs = laneCoeffs (detectors[0]->highPass, detectors[1]->highPass, detectors[2]->highPass, detectors[3]->highPass);
    const BiquadLaneCoeffs lpCoeffs = laneCoeffs (detectors[0]->lowPass, detectors[1]->lowPass, detectors[2]->lowPass, detectors[3]->lowPass);
    const Lanes4 riseC = lanes (&HitDetector::rise), fallC = lanes (&HitDetector::fall), fastC = lanes (&HitDetector::fast),
                 slowC = lanes (&HitDetector::slow), decayC = lanes (&HitDetector::levelDecay);
    Lanes4 fol = lanes (&HitDetector::follower), fastE = lanes (&HitDetector::fastEnv), slowE = lanes (&HitDetector::slowEnv),
           peakOfHit = lanes (&HitDetector::hitPeak);
    Lanes4 hit = Lanes4::mask (detectors[0]->inHit, detectors[1]->inHit, detectors[2]->inHit, detectors[3]->inHit);
    Lanes4 lvl = Lanes4::of (detectors[0]->level.load (std::memory_order_relaxed), detectors[1]->level.load (std::memory_order_relaxed),
                             detectors[2]->level.load (std::memory_order_relaxed), detectors[3]->level.load (std::memory_order_relaxed));

    const Lanes4 startRatio = Lanes4::splat (hitStartRatio), endRatio = Lanes4::splat (hitEndRatio), floor = Lanes4::splat (hitFloor),
                 weight = Lanes4::splat (hitWeight), tiny = Lanes4::splat (1e-6f), zero = Lanes4::zero();
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    const float* in2 = inputs[2];
    const float* in3 = inputs[3];

    // The per-signal steps with the branches as lane masks.
    for (int i = 0; i < count; ++i)
    {
        const Lanes4 x = Lanes4::of (in0[i], in1[i], in2[i], in3[i]);
        const Lanes4 y = Lanes4::abs (processBiquadLanes (lp, lpCoeffs, processBiquadLanes (hp, hpCoeffs, x)));
        const Lanes4 c = Lanes4::select (Lanes4::greater (y, fol), riseC, fallC);
        fol = (fol - y) * c + y;
        fastE = (fastE - fol) * fastC + fol;
        slowE = (slowE - fastE) * slowC + fastE;
        const Lanes4 ratio = (fastE - slowE) / Lanes4::max (fastE, tiny);

        const Lanes4 raised = Lanes4::max (peakOfHit, fastE);
        const Lanes4 ends = Lanes4::both (hit, Lanes4::less (ratio, endRatio));
        const Lanes4 starts = Lanes4::both (Lanes4::notMask (hit), Lanes4::both (Lanes4::greater (ratio, startRatio), Lanes4::greater (fastE, floor)));
        lvl = Lanes4::select (ends, lvl + (raised - lvl) * weight, lvl);
        peakOfHit = Lanes4::select (hit, Lanes4::select (ends, zero, raised), Lanes4::select (starts, fastE, peakOfHit));
        hit = Lanes4::either (Lanes4::both (hit, Lanes4::notMask (ends)), starts);
        lvl = lvl * decayC;
    }

    for (int d = 0; d < 4; ++d)
    {
        auto& detector = *detectors[(size_t) d];
        detector.hpState = laneState (hp, d);
        detector.lpState = laneState (lp, d);
        detector.follower = fol.lane (d);
        detector.fastEnv = fastE.lane (d);
        detector.slowEnv = slowE.lane (d);
        detector.hitPeak = peakOfHit.lane (d);
        detector.inHit = hit.lane (d) != 0.0f;
        detector.finishBlock (lvl.lane (d));
    }
}

void HitDetector::reset()
{
    resetBiquad (hpState);
    resetBiquad (lpState);
    resetEnvelopes();
    level.store (0.0f);
}

void HitDetector::resetEnvelopes()
{
    follower = fastEnv = slowEnv = hitPeak = 0.0f;
    inHit = false;
}

float HitDetector::levelDb() const
{
    return 20.0f * std::log10 (std::max (level.load(), 1e-7f));
}
