#include "dsp/HitDetector.h"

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

    // A NaN or infinite input leaves the filters and envelopes unusable;
    // start the detector afresh rather than read silence from now on.
    const bool envelopesFinite = std::isfinite (follower) && std::isfinite (fastEnv) && std::isfinite (slowEnv) && std::isfinite (hitPeak);
    if (! (envelopesFinite && isFinite (hpState) && isFinite (lpState)))
    {
        resetBiquad (hpState);
        resetBiquad (lpState);
        resetEnvelopes();
    }
    level.store (finiteOrZero (lvl));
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
