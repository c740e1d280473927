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
    const int sections = soloSectionsForSteepness (db);
    stagedSolo.stage ([sections] (SoloDesign& design) { design.sections = sections; });
}

void BrevantProcessor::remakeSoloDesign()
{
    stagedSolo.stage ([this] (SoloDesign& design)
    {
        designSolo (design, sampleRate, bandFreqs.begin(), bandFreqs.size(), soloBands.begin(), soloBands.size());
    });
}

void BrevantProcessor::setSoloCharacter (int mode)
{
    characterStaged.exchange (mode == characterPunch || mode == characterSustain ? mode : characterOff);
}

void BrevantProcessor::setTilt (float value)
{
    tiltSetting = value;
    const auto design = makeTiltDesign (sampleRate, value);
    stagedTilt.stage ([&design] (TiltDesign& staged) { staged = design; });
}

//==============================================================================
// Audio thread

void BrevantProcessor::takeOverSolo (BlockContext& block)
{
    stagedSolo.takeOver ([this] (const SoloDesign& design)
    {
        // What was heard fades into what is heard now.
        fadingSolo = liveSolo;
        fadingSoloStates = soloStates;
        soloFade.begin();
        liveSolo = design;
        soloActive.exchange (design.active);
        soloStates = {};
    });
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

void BrevantProcessor::applySoloFilter (const SoloDesign& design, std::array<SoloFilterState, 4>& states, juce::AudioBuffer<float>& target,
                                        int channels, int n)
{
    for (int channel = 0; channel < channels; ++channel)
    {
        auto* samples = target.getWritePointer (channel);
        auto& state = states[(size_t) channel];
        for (int i = 0; i < n; ++i)
            samples[i] = processSolo (design, state, samples[i]);
    }
}

void BrevantProcessor::applySoloBand (const BlockContext& block)
{
    const int channels = std::min (block.outs, 2);
    if (! soloFade.active() || block.n > soloCopy.getNumSamples())
    {
        soloFade.settle();
        if (block.solo)
            applySoloFilter (liveSolo, soloStates, block.buffer, channels, block.n);
        return;
    }

    // A solo band came, went or moved: the band as it was fades into the
    // band as it is now (filtered and unfiltered are one signal: equal gain).
    for (int channel = 0; channel < channels; ++channel)
        soloCopy.copyFrom (channel, 0, block.buffer, channel, 0, block.n);
    if (fadingSolo.active)
        applySoloFilter (fadingSolo, fadingSoloStates, soloCopy, channels, block.n);
    if (block.solo)
        applySoloFilter (liveSolo, soloStates, block.buffer, channels, block.n);
    for (int channel = 0; channel < channels; ++channel)
        mixChannel (soloFade, soloCopy.getReadPointer (channel), block.buffer.getReadPointer (channel), block.buffer.getWritePointer (channel),
                    block.n);
    advance (soloFade, block.n);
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
    stagedTilt.takeOver ([this] (const TiltDesign& design)
    {
        liveTilt = design;
        tiltStates = {};
    });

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
