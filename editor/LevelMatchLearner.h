#pragma once

#include "dsp/AnalysisSnapshot.h"

#include <cstdint>

// Off, match only while a solo band is active, or match always.
enum LevelMatchMode : int32_t
{
    levelMatchOff = 0,
    levelMatchSoloOnly = 1,
    levelMatchAlways = 2
};

// What "equally loud" is measured by: RMS, the quick K-weighted level
// ("lufs"), or the broadcast standard's short-term loudness ("r128").
enum LevelMatchMetric : int32_t
{
    levelMatchRms = 0,
    levelMatchLufs = 1,
    levelMatchStandard = 2
};

// The gains the processor is to apply, once learning has finished or restarted.
struct LevelMatchGains
{
    float refGain = 1.0f;
    float projGain = 1.0f;
    bool enabled = false;
    bool soloOnly = true;
};

// Learns the gains that make the reference and the project equally loud: the
// mean power of both over 50 consecutive snapshots in which both sound, then
// the louder one turned down to the quieter. Message thread only.
struct LevelMatchLearner
{
    static constexpr int snapshotsToLearn = 50;

    int32_t mode = levelMatchOff;
    int32_t metric = levelMatchRms;
    bool learned = false;
    bool haveSound = false;
    int32_t count = 0;
    double sumRef = 0.0, sumProj = 0.0;
    float refTrimDb = 0.0f, projTrimDb = 0.0f;

    // Back to collecting (or off) with neutral gains.
    LevelMatchGains reset();

    bool eligible (bool soloActive) const;
    float progress() const;

    // One learning step; true when it finished learning, with the gains to apply.
    bool update (const AnalysisSnapshot& snapshot, bool soloActive, LevelMatchGains& gains);
};
