/*
 * Holds the learned level-match gains and applies one to each block, gliding toward it instead of
 * stepping.
 */
#include "plugin/LevelMatchGain.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float glidePerBlock = 0.3f;
constexpr float snapDistance = 0.0001f;
} // namespace

void LevelMatchGain::set (float refGain, float projGain, bool shouldEnable, bool onlyWithSolo)
{
    referenceGain.exchange (std::clamp (refGain, 0.0f, 1.0f));
    projectGain.exchange (std::clamp (projGain, 0.0f, 1.0f));
    soloOnly.exchange (onlyWithSolo);
    enabled.exchange (shouldEnable);
}

void LevelMatchGain::apply (juce::AudioBuffer<float>& buffer, int n, bool soloActive, bool monitorProject)
{
    float target = 1.0f;
    // With soloOnly set and no solo active, the target stays at unity; otherwise it is the
    // monitored source's gain.
    if (enabled.load() && ! (soloOnly.load() && ! soloActive))
        target = monitorProject ? projectGain.load() : referenceGain.load();

    if (applied == target && target == 1.0f)
        return;

    // Each block covers 30% of the remaining distance: from 1.0 toward 0.5, applied goes 0.85,
    // then 0.745, snapping once within 0.0001.
    float next = applied + glidePerBlock * (target - applied);
    if (std::abs (next - target) < snapDistance)
        next = target;

    buffer.applyGainRamp (0, n, applied, next);
    applied = next;
}
