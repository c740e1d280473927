// The processor's side of the level-match gain (LevelMatchGain).

#include "plugin/BrevantProcessor.h"

void BrevantProcessor::setLevelMatchGains (float refGain, float projGain, bool enabled, bool soloOnly)
{
    levelMatch.set (refGain, projGain, enabled, soloOnly);
}

void BrevantProcessor::applyLevelMatch (const BlockContext& block)
{
    levelMatch.apply (block.buffer, block.n, block.solo, monitorProject.load());
}
