// The processor's side of the analysis: preparing the meters, feeding them on
// the audio thread, and the snapshot the editor reads on the message thread.
//
// The audio thread owns every meter's state; the message thread only reads
// published atomics and the loudness meters' histories, and asks for a reset
// through a flag that the next analysed block takes over, so neither thread
// ever waits for the other.

#include "plugin/BrevantProcessor.h"

#include <algorithm>

static_assert (AnalysisSnapshot::spectrumSize == spectrumBands, "the snapshot holds one value per spectrum band");

//==============================================================================
// Set-up, from prepareToPlay

void BrevantProcessor::prepareLoudnessMeters()
{
    projectLoudness.prepare (sampleRate);
    referenceLoudness.prepare (sampleRate);
}

void BrevantProcessor::prepareMeters()
{
    projectStereo.prepare (sampleRate);
    referenceStereo.prepare (sampleRate);
    projectStandardFeed.prepare (sampleRate);
    referenceStandardFeed.prepare (sampleRate);

    // Kick region and click region of each source.
    projectHitLow.prepare (sampleRate, 45.0, 110.0);
    projectHitHigh.prepare (sampleRate, 1500.0, 5000.0);
    referenceHitLow.prepare (sampleRate, 45.0, 110.0);
    referenceHitHigh.prepare (sampleRate, 1500.0, 5000.0);

    for (auto* bands : { &projectBands, &referenceBands })
    {
        bands->setDecay (sampleRate);
        bands->reset();
    }
}

void BrevantProcessor::rebuildBandSplits()
{
    const double rate = sampleRate.load();
    for (auto* bands : { &projectBands, &referenceBands })
        bands->setBands (rate, bandFreqs.begin(), bandFreqs.size());
}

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

void BrevantProcessor::resetMeters()
{
    meterResetPending.exchange (true);
    projectStandard.reset (projectStandardFeed);
    referenceStandard.reset (referenceStandardFeed);
}

StandardLoudness BrevantProcessor::readingsOf (const LoudnessR128& meter)
{
    StandardLoudness r;
    r.momentary = (float) meter.momentaryLufs();
    r.shortTerm = (float) meter.shortTermLufs();
    r.integrated = (float) meter.integratedLufs();
    r.range = (float) meter.loudnessRangeLu();
    r.truePeakMax = (float) meter.truePeakMaxDb();
    return r;
}

bool BrevantProcessor::getAnalysis (AnalysisSnapshot& snapshot)
{
    if (! analyzerOn.load())
        return false;

    computeSpectrum (referenceLoudness, fft, snapshot.refSpectrum.data());
    computeSpectrum (projectLoudness, fft, snapshot.projSpectrum.data());

    snapshot.refLufs = referenceLoudness.lufs();
    snapshot.refRms = referenceLoudness.rmsDb();
    snapshot.refPeak = referenceLoudness.peakDb();
    snapshot.projLufs = projectLoudness.lufs();
    snapshot.projRms = projectLoudness.rmsDb();
    snapshot.projPeak = projectLoudness.peakDb();

    // What the audio thread finished since the last tick.
    referenceStandard.update (referenceStandardFeed);
    projectStandard.update (projectStandardFeed);
    snapshot.refStandard = readingsOf (referenceStandard);
    snapshot.projStandard = readingsOf (projectStandard);

    snapshot.refActive = referenceAudible.load();
    snapshot.projActive = analysisFresh.load();

    snapshot.refCorr = referenceStereo.correlation();
    snapshot.projCorr = projectStereo.correlation();
    snapshot.refCorrLo = referenceStereo.correlationLow();
    snapshot.projCorrLo = projectStereo.correlationLow();
    snapshot.refSide = referenceStereo.sideDb();
    snapshot.projSide = projectStereo.sideDb();
    snapshot.refSideLo = referenceStereo.sideLowDb();
    snapshot.projSideLo = projectStereo.sideLowDb();
    snapshot.refBal = referenceStereo.balanceDb();
    snapshot.projBal = projectStereo.balanceDb();
    snapshot.refTp = referenceStereo.truePeakDb();
    snapshot.projTp = projectStereo.truePeakDb();
    snapshot.refHitLo = referenceHitLow.levelDb();
    snapshot.projHitLo = projectHitLow.levelDb();
    snapshot.refHitHi = referenceHitHigh.levelDb();
    snapshot.projHitHi = projectHitHigh.levelDb();
    snapshot.refClip = referenceStereo.clipCount();
    snapshot.projClip = projectStereo.clipCount();

    snapshot.bandCount = std::min (referenceBands.bandCount(), projectBands.bandCount());
    for (int i = 0; i < AnalysisSnapshot::maxBandPeaks; ++i)
    {
        const bool shown = i < snapshot.bandCount;
        snapshot.refBandPeak[(size_t) i] = shown ? referenceBands.peakDb (i) : -100.0f;
        snapshot.projBandPeak[(size_t) i] = shown ? projectBands.peakDb (i) : -100.0f;
    }
    return true;
}

//==============================================================================
// Audio thread, analysed blocks only

void BrevantProcessor::takeOverMeterReset()
{
    // The whole reset lands before this block's values are published.
    if (! meterResetPending.exchange (false))
        return;

    projectLoudness.resetLevels();
    referenceLoudness.resetLevels();
    projectStereo.reset();
    referenceStereo.reset();
    for (auto* detector : { &projectHitLow, &projectHitHigh, &referenceHitLow, &referenceHitHigh })
        detector->reset();
    projectBands.reset();
    referenceBands.reset();
}

void BrevantProcessor::measureProjectStereo (const BlockContext& block)
{
    // The corrected input; a mono input is measured as itself on both sides.
    if (block.ins == 0)
        return;
    const auto& in = block.buffer;
    const float* right = block.ins > 1 ? in.getReadPointer (1) : nullptr;
    projectStereo.process (in.getReadPointer (0), right, block.n, block.ins);
    projectStandardFeed.process (in.getReadPointer (0), right, block.n, block.ins);
}

void BrevantProcessor::measureReferenceStereo (const BlockContext& block)
{
    // The reference as rendered, heard or not.
    const float* right = block.outs > 1 ? referenceRender.getReadPointer (1) : nullptr;
    referenceStereo.process (referenceRender.getReadPointer (0), right, block.n, block.outs);
    referenceStandardFeed.process (referenceRender.getReadPointer (0), right, block.n, block.outs);
}

void BrevantProcessor::detectHits (const BlockContext& block)
{
    // The four detectors side by side, one vector lane each.
    processHitLanes ({ &projectHitLow, &projectHitHigh, &referenceHitLow, &referenceHitHigh },
                     { projectMono.data(), projectMono.data(), referenceMono.data(), referenceMono.data() }, block.n);
}

void BrevantProcessor::measureBandPeaks (const BlockContext& block)
{
    // Full-band monos, before the solo band narrows what the loudness meters see.
    projectBands.process (projectMono.data(), block.n);
    referenceBands.process (referenceMono.data(), block.n);
}

void BrevantProcessor::measureLoudness (const BlockContext& block)
{
    projectLoudness.process (projectMono.data(), block.n);
    referenceLoudness.process (referenceMono.data(), block.n);
}
