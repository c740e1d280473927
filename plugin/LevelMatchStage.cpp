// The level-match gain on what is heard: the learned gain of the monitored
// source, glided per block so that a switch of source never clicks.

#include "plugin/BrevantProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float glidePerBlock = 0.3f;
constexpr float snapDistance = 0.0001f;
} // namespace

void BrevantProcessor::setLevelMatchGains (float refGain, float projGain, bool enabled, bool soloOnly)
{
    lmReferenceGain.exchange (std::clamp (refGain, 0.0f, 1.0f));
    lmProjectGain.exchange (std::clamp (projGain, 0.0f, 1.0f));
    lmSoloOnly.exchange (soloOnly);
    lmEnabled.exchange (enabled);
}

void BrevantProcessor::applyLevelMatch (const BlockContext& block)
{
    float target = 1.0f;
    if (lmEnabled.load() && ! (lmSoloOnly.load() && ! block.solo))
        target = monitorProject.load() ? lmProjectGain.load() : lmReferenceGain.load();

    if (lmAppliedGain == target && target == 1.0f)
        return;

    float next = lmAppliedGain + glidePerBlock * (target - lmAppliedGain);
    if (std::abs (next - target) < snapDistance)
        next = target;

    block.buffer.applyGainRamp (0, block.n, lmAppliedGain, next);
    lmAppliedGain = next;
}
