// The processor's side of the listening aids (ListeningAids): the page's
// commands, and the block stages that hand the aids this block's buffers.

#include "plugin/BrevantProcessor.h"

#include <algorithm>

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
    aids.setSoloSteepness (db);
}

void BrevantProcessor::remakeSoloDesign()
{
    aids.stageSolo (sampleRate, bandFreqs.begin(), bandFreqs.size(), soloBands.begin(), soloBands.size());
}

void BrevantProcessor::setSoloCharacter (int mode)
{
    aids.setCharacter (mode);
}

void BrevantProcessor::setTilt (float value)
{
    aids.setTilt (sampleRate, value);
}

//==============================================================================
// Audio thread

ListeningAids::Block BrevantProcessor::aidsBlock (const BlockContext& block) const
{
    ListeningAids::Block aided;
    aided.left = block.outs > 0 ? block.buffer.getWritePointer (0) : nullptr;
    aided.right = block.outs > 1 ? block.buffer.getWritePointer (1) : nullptr;
    aided.n = block.n;
    aided.solo = block.solo;
    aided.shapeMonos = block.analyse && (block.solo || aids.characterOn());
    return aided;
}

void BrevantProcessor::takeOverSolo (BlockContext& block)
{
    block.solo = aids.takeOverSolo();
}

void BrevantProcessor::takeOverCharacter (BlockContext& block)
{
    aids.takeOverCharacter();
    // With the solo band and the character taken over, the block the aids
    // work on is settled.
    block.aided = aidsBlock (block);
}

// The monos the listening aids shape, apart from the full-band monos that the
// hit detectors and band-peak meters read.
void BrevantProcessor::copyHeardMonos (const BlockContext& block)
{
    if (block.aided.shapeMonos)
        aids.copyHeardMonos (projectMono.data(), referenceMono.data(), block.n);
}

void BrevantProcessor::applySoloBand (const BlockContext& block)
{
    aids.applySoloBand (block.aided);
}

void BrevantProcessor::applyCharacter (const BlockContext& block)
{
    aids.applyCharacter (block.aided);
}

void BrevantProcessor::applyTilt (const BlockContext& block)
{
    aids.applyTilt (block.aided);
}

// The loudness meters (and so the spectra and level matching) hear the soloed,
// shaped band; the band-peak meters and hit detectors before them do not.
void BrevantProcessor::useHeardMonos (const BlockContext& block)
{
    if (block.aided.shapeMonos)
        aids.useHeardMonos (projectMono.data(), referenceMono.data(), block.n);
}
