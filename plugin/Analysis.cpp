// The processor's side of the analysis: the block stages that feed the
// meters (AnalysisMeters) on the audio thread, and the snapshot the editor
// reads on the message thread.

#include "plugin/BrevantProcessor.h"

#include <algorithm>

//==============================================================================
// Message thread

void BrevantProcessor::setBands (const juce::Array<double>& freqs)
{
    juce::Array<double> crossovers;
    for (double f : freqs)
        if (f > 0.0)
            crossovers.add (f);
    std::sort (crossovers.begin(), crossovers.end());

    const juce::ScopedLock lock (soloLock);
    bandFreqs.swapWith (crossovers);
    remakeSoloDesign();
    rebuildBandSplits();
}

void BrevantProcessor::rebuildBandSplits()
{
    meters.setBands (sampleRate.load(), bandFreqs.begin(), bandFreqs.size());
}

void BrevantProcessor::resetMeters()
{
    meters.requestReset();
}

bool BrevantProcessor::getAnalysis (AnalysisSnapshot& snapshot)
{
    if (! analyzerOn.load())
        return false;

    meters.read (snapshot);
    snapshot.refActive = referenceAudible.load();
    snapshot.projActive = analysisFresh.load();
    return true;
}

//==============================================================================
// Audio thread, analysed blocks only

void BrevantProcessor::measureProjectStereo (const BlockContext& block)
{
    // The corrected input; a mono input is measured as itself on both sides.
    if (block.ins == 0)
        return;
    const auto& in = block.buffer;
    meters.measureProjectStereo (in.getReadPointer (0), block.ins > 1 ? in.getReadPointer (1) : nullptr, block.n, block.ins);
}

void BrevantProcessor::measureReferenceStereo (const BlockContext& block)
{
    // The reference as rendered, heard or not.
    meters.measureReferenceStereo (referenceRender.getReadPointer (0), block.outs > 1 ? referenceRender.getReadPointer (1) : nullptr, block.n,
                                   block.outs);
}

void BrevantProcessor::detectHits (const BlockContext& block)
{
    meters.detectHits (projectMono.data(), referenceMono.data(), block.n);
}

void BrevantProcessor::measureBandPeaks (const BlockContext& block)
{
    // Full-band monos, before the solo band narrows what the loudness meters see.
    meters.measureBandPeaks (projectMono.data(), referenceMono.data(), block.n);
}

void BrevantProcessor::measureLoudness (const BlockContext& block)
{
    meters.measureLoudness (projectMono.data(), referenceMono.data(), block.n);
}
