#include "editor/LevelMatchLearner.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float quietestLevelDb = -80.0f;

float trimDb (float gain)
{
    return gain < 0.99999f ? std::max (-100.0f, 20.0f * std::log10 (gain)) : 0.0f;
}

// The louder source gets the amplitude ratio sqrt(quieter / louder mean power).
float gainFor (double meanPower, double quieter)
{
    return meanPower <= 0.0 ? 1.0f : (float) std::sqrt (std::clamp (quieter / meanPower, 0.0, 1.0));
}
} // namespace

LevelMatchGains LevelMatchLearner::reset()
{
    count = 0;
    sumRef = sumProj = 0.0;
    refTrimDb = projTrimDb = 0.0f;
    learned = false;
    haveSound = false;
    return { 1.0f, 1.0f, false, mode != levelMatchAlways };
}

bool LevelMatchLearner::eligible (bool soloActive) const
{
    return mode == levelMatchAlways || (mode == levelMatchSoloOnly && soloActive);
}

float LevelMatchLearner::progress() const
{
    return learned ? 1.0f : std::clamp ((float) count / (float) snapshotsToLearn, 0.0f, 1.0f);
}

bool LevelMatchLearner::update (const AnalysisSnapshot& snapshot, bool soloActive, LevelMatchGains& gains)
{
    if (mode == levelMatchOff || ! eligible (soloActive) || learned)
        return false;

    const float r = metric == levelMatchStandard ? snapshot.refStandard.shortTerm : metric == levelMatchLufs ? snapshot.refLufs : snapshot.refRms;
    const float p = metric == levelMatchStandard ? snapshot.projStandard.shortTerm : metric == levelMatchLufs ? snapshot.projLufs : snapshot.projRms;
    const bool valid = snapshot.refActive && snapshot.projActive && r > quietestLevelDb && p > quietestLevelDb;
    if (! valid)
    {
        // One silent or stopped moment throws all progress away.
        count = 0;
        sumRef = sumProj = 0.0;
        haveSound = false;
        return false;
    }

    haveSound = true;
    sumRef += std::pow (10.0, r / 10.0);
    sumProj += std::pow (10.0, p / 10.0);
    if (++count < snapshotsToLearn)
        return false;

    const double e = sumRef / count, f = sumProj / count, m = std::min (e, f);
    gains.refGain = gainFor (e, m);
    gains.projGain = gainFor (f, m);
    gains.enabled = true;
    gains.soloOnly = mode == levelMatchSoloOnly;
    refTrimDb = trimDb (gains.refGain);
    projTrimDb = trimDb (gains.projGain);
    learned = true;
    return true;
}
