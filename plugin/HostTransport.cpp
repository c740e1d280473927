// The host transport snapshot, refreshed at the start of every block.

#include "plugin/BrevantProcessor.h"

#include <algorithm>

void BrevantProcessor::takeHostSnapshot()
{
    auto* head = getPlayHead();
    // A missing play head is handled like a host that reports no position, so both take the early
    // return below.
    const auto info = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    if (! info.hasValue())
    {
        // Tempo, metre and position keep their last values.
        hostValid.exchange (false);
        hostPlaying.exchange (false);
        return;
    }

    const auto bpm = info->getBpm();
    // A tempo of zero or below counts as no grid: hostValid goes false and hostBpm is stored as 0.
    const bool valid = bpm.hasValue() && *bpm > 0.0;
    hostValid.exchange (valid);
    hostBpm.exchange (valid ? *bpm : 0.0);
    hostPlaying.exchange (info->getIsPlaying());

    if (const auto signature = info->getTimeSignature())
    {
        // A reported 0 is raised to 1, so the stored metre parts are always at least 1.
        hostNumerator.exchange (std::max (signature->numerator, 1));
        hostDenominator.exchange (std::max (signature->denominator, 1));
    }

    // Absent fields keep their previous values, unlike tempo and playing, which are rewritten
    // every block.
    if (const auto ppq = info->getPpqPosition())
        hostPpq.exchange (*ppq);
}

HostGrid BrevantProcessor::getHostGrid() const
{
    // Each field is loaded on its own, so a grid read during a block may mix values from two
    // blocks.
    HostGrid grid;
    grid.valid = hostValid.load();
    grid.bpm = hostBpm.load();
    grid.numerator = hostNumerator.load();
    grid.denominator = hostDenominator.load();
    grid.ppq = hostPpq.load();
    grid.isPlaying = hostPlaying.load();
    return grid;
}
