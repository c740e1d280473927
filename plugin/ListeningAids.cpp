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

namespace
{
float* channelOrNull (juce::AudioBuffer<float>& buffer, int channels, int channel)
{
    return channel < channels ? buffer.getWritePointer (channel) : nullptr;
}
} // namespace

void BrevantProcessor::takeOverSolo (BlockContext& block)
{
    stagedSolo.takeOver ([this] (const SoloDesign& design)
    {
        // What was heard fades into what is heard now.
        fadingSolo = liveSolo;
        fadingSoloLanes = soloLanes;
        soloFade.begin();
        liveSolo = design;
        soloActive.exchange (design.active);
        soloLanes = {};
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

void BrevantProcessor::applySoloBand (const BlockContext& block)
{
    const int channels = std::min (block.outs, 2);

    // The heard monos are soloed here too, so that all four signals share
    // one pass through the sections.
    const bool monos = shapesMonos (block);
    float* const live[4] = { channelOrNull (block.buffer, channels, 0), channelOrNull (block.buffer, channels, 1),
                             monos ? heardMonos[0].data() : nullptr, monos ? heardMonos[1].data() : nullptr };

    if (! soloFade.active() || block.n > soloCopy.getNumSamples())
    {
        soloFade.settle();
        if (block.solo)
            processSoloLanes (liveSolo, soloLanes, live, block.n, laneScratch);
        return;
    }

    // A solo band came, went or moved: the band as it was fades into the
    // band as it is now (filtered and unfiltered are one signal: equal gain).
    for (int c = 0; c < channels; ++c)
        soloCopy.copyFrom (c, 0, block.buffer, c, 0, block.n);
    if (fadingSolo.active)
    {
        float* const fading[4] = { channelOrNull (soloCopy, channels, 0), channelOrNull (soloCopy, channels, 1), nullptr, nullptr };
        processSoloLanes (fadingSolo, fadingSoloLanes, fading, block.n, laneScratch);
    }
    if (block.solo)
        processSoloLanes (liveSolo, soloLanes, live, block.n, laneScratch);
    for (int c = 0; c < channels; ++c)
        mixChannel (soloFade, soloCopy.getReadPointer (c), block.buffer.getReadPointer (c), block.buffer.getWritePointer (c), block.n);
    advance (soloFade, block.n);
}

void BrevantProcessor::applyCharacter (const BlockContext& block)
{
    const bool output = block.outs > 0;
    const bool monos = shapesMonos (block);
    if (characterLive == characterOff || ! (output || monos))
        return;

    // One gain for both output channels, from the louder of the two, keeps
    // the image.
    float* left = output ? block.buffer.getWritePointer (0) : nullptr;
    float* right = block.outs >= 2 ? block.buffer.getWritePointer (1) : nullptr;
    if (! monos)
    {
        auto& slot = characterSlots[0];
        for (int i = 0; i < block.n; ++i)
        {
            const float l = std::abs (left[i]);
            const float g = characterGain (slot, characterTiming, right != nullptr ? std::max (l, std::abs (right[i])) : l);
            left[i] *= g;
            if (right != nullptr)
                right[i] *= g;
        }
        return;
    }

    // The output and both heard monos side by side, one lane each; a lane
    // with nothing to shape runs on silence into a spare slot.
    CharacterShaper spare = characterSlots[0], unused;
    const std::array<CharacterShaper*, 4> slots { output ? &characterSlots[0] : &spare, &characterSlots[1], &characterSlots[2], &unused };
    auto lanes = loadCharacterLanes (slots);
    float* project = heardMonos[0].data();
    float* reference = heardMonos[1].data();
    for (int i = 0; i < block.n; ++i)
    {
        const float l = left != nullptr ? std::abs (left[i]) : 0.0f;
        const float level = right != nullptr ? std::max (l, std::abs (right[i])) : l;
        const float p = project[i];
        const float r = reference[i];
        alignas (16) float g[4];
        characterGainLanes (lanes, characterTiming, Lanes4::of (level, std::abs (p), std::abs (r), 0.0f)).store (g);
        if (left != nullptr)
            left[i] *= g[0];
        if (right != nullptr)
            right[i] *= g[0];
        project[i] = p * g[1];
        reference[i] = r * g[2];
    }
    storeCharacterLanes (lanes, slots);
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

    const int channels = std::min (block.outs, 2);
    if (channels > 0)
        processTiltStereo (liveTilt, tiltStates, block.buffer.getWritePointer (0), channelOrNull (block.buffer, channels, 1), block.n);
}

bool BrevantProcessor::shapesMonos (const BlockContext& block) const
{
    return block.analyse && (block.solo || characterLive != characterOff);
}

// The monos the listening aids shape, apart from the full-band monos that the
// hit detectors and band-peak meters read.
void BrevantProcessor::copyHeardMonos (const BlockContext& block)
{
    if (! shapesMonos (block))
        return;
    std::copy_n (projectMono.data(), block.n, heardMonos[0].data());
    std::copy_n (referenceMono.data(), block.n, heardMonos[1].data());
}

// The loudness meters (and so the spectra and level matching) hear the soloed,
// shaped band; the band-peak meters and hit detectors before them do not.
void BrevantProcessor::useHeardMonos (const BlockContext& block)
{
    if (! shapesMonos (block))
        return;
    std::copy_n (heardMonos[0].data(), block.n, projectMono.data());
    std::copy_n (heardMonos[1].data(), block.n, referenceMono.data());
}
