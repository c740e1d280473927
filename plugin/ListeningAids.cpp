// The listening aids on what is heard: the solo band, the character shaper and
// the tilt, with their page commands and their block stages.

#include "plugin/BrevantProcessor.h"

#include <algorithm>
#include <cmath>

//==============================================================================
// Message thread

void BrevantProcessor::setSolo (const juce::Array<int>& bands)
{
    const juce::ScopedLock lock (soloLock);
    soloBands = bands;
    remakeSoloDesign();
}

void BrevantProcessor::setSoloSteepness (int db)
{
    const juce::ScopedLock lock (soloLock);
    stagedSolo.sections = soloSectionsForSteepness (db);
    soloDirty.exchange (true);
}

void BrevantProcessor::remakeSoloDesign()
{
    designSolo (stagedSolo, sampleRate, bandFreqs.begin(), bandFreqs.size(), soloBands.begin(), soloBands.size());
    soloDirty.exchange (true);
}

void BrevantProcessor::setSoloCharacter (int mode)
{
    characterStaged.exchange (mode == characterPunch || mode == characterSustain ? mode : characterOff);
}

void BrevantProcessor::setTilt (float value)
{
    const auto design = makeTiltDesign (sampleRate, value);
    const juce::ScopedLock lock (tiltLock);
    stagedTilt = design;
    tiltDirty.exchange (true);
}

//==============================================================================
// Audio thread

void BrevantProcessor::takeOverSolo (BlockContext& block)
{
    if (soloDirty.load())
    {
        const juce::ScopedTryLock lock (soloLock);
        if (lock.isLocked())
        {
            liveSolo = stagedSolo;
            soloActive.exchange (stagedSolo.active);
            soloStates = {};
            soloDirty.exchange (false);
        }
    }
    block.solo = soloActive.load();
}

void BrevantProcessor::resetCharacter()
{
    characterTiming = makeCharacterTiming (sampleRate, characterLive);
    for (auto& slot : characterSlots)
        resetCharacterShaper (slot, characterTiming);
}

void BrevantProcessor::takeOverCharacter()
{
    const int staged = characterStaged.load();
    if (staged == characterLive)
        return;
    characterLive = staged;
    resetCharacter();
}

void BrevantProcessor::applySoloBand (const BlockContext& block)
{
    if (! block.solo)
        return;

    for (int channel = 0; channel < std::min (block.outs, 2); ++channel)
    {
        auto* samples = block.buffer.getWritePointer (channel);
        auto& state = soloStates[(size_t) channel];
        for (int i = 0; i < block.n; ++i)
            samples[i] = processSolo (liveSolo, state, samples[i]);
    }
}

void BrevantProcessor::applyCharacter (const BlockContext& block)
{
    if (characterLive == characterOff || block.outs == 0)
        return;

    // One gain for both channels, from the louder of the two, keeps the image.
    auto& slot = characterSlots[0];
    float* left = block.buffer.getWritePointer (0);
    float* right = block.outs >= 2 ? block.buffer.getWritePointer (1) : nullptr;
    for (int i = 0; i < block.n; ++i)
    {
        const float level = right != nullptr ? std::max (std::abs (left[i]), std::abs (right[i])) : std::abs (left[i]);
        const float g = characterGain (slot, characterTiming, level);
        left[i] *= g;
        if (right != nullptr)
            right[i] *= g;
    }
}

void BrevantProcessor::applyTilt (const BlockContext& block)
{
    if (tiltDirty.load())
    {
        const juce::ScopedTryLock lock (tiltLock);
        if (lock.isLocked())
        {
            liveTilt = stagedTilt;
            tiltStates = {};
            tiltDirty.exchange (false);
        }
    }

    if (! liveTilt.on)
        return;

    for (int channel = 0; channel < std::min (block.outs, 2); ++channel)
    {
        auto* samples = block.buffer.getWritePointer (channel);
        auto& state = tiltStates[(size_t) channel];
        for (int i = 0; i < block.n; ++i)
            samples[i] = processTilt (liveTilt, state, samples[i]);
    }
}

// The loudness meters (and so the spectra and level matching) hear the soloed,
// shaped band; the band-peak meters and hit detectors before them do not.
void BrevantProcessor::shapeAnalysisMonos (const BlockContext& block)
{
    float* project = projectMono.data();
    float* reference = referenceMono.data();

    if (block.solo)
    {
        for (int i = 0; i < block.n; ++i)
        {
            project[i] = processSolo (liveSolo, soloStates[2], project[i]);
            reference[i] = processSolo (liveSolo, soloStates[3], reference[i]);
        }
    }

    if (characterLive != characterOff)
    {
        for (int i = 0; i < block.n; ++i)
        {
            project[i] *= characterGain (characterSlots[1], characterTiming, std::abs (project[i]));
            reference[i] *= characterGain (characterSlots[2], characterTiming, std::abs (reference[i]));
        }
    }
}
