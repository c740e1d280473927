#include "plugin/AnalysisMeters.h"

#include <algorithm>

static_assert (AnalysisSnapshot::spectrumSize == spectrumBands, "the snapshot holds one value per spectrum band");

//==============================================================================
// Set-up, while no block runs

void AnalysisMeters::prepare (double sampleRate)
{
    projectLoudness.prepare (sampleRate);
    referenceLoudness.prepare (sampleRate);
    projectStereo.prepare (sampleRate);
    referenceStereo.prepare (sampleRate);
    projectStandardFeed.prepare (sampleRate);
    referenceStandardFeed.prepare (sampleRate);
    projectScope.prepare (sampleRate);
    referenceScope.prepare (sampleRate);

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

//==============================================================================
// Message thread

void AnalysisMeters::setBands (double sampleRate, const double* crossovers, int numCrossovers)
{
    projectBands.setBands (sampleRate, crossovers, numCrossovers);
    referenceBands.setBands (sampleRate, crossovers, numCrossovers);
}

void AnalysisMeters::requestReset()
{
    resetPending.exchange (true);
    projectStandard.reset (projectStandardFeed);
    referenceStandard.reset (referenceStandardFeed);
    projectHiRes.reset (projectHistory);
    referenceHiRes.reset (referenceHistory);
}

void AnalysisMeters::setDetail (bool hiRes, double averageSeconds, bool scope)
{
    // Switched off and on again (the window closed and reopened), the
    // averages carry on from where they were: only a reset starts them afresh.
    hiResOn = hiRes;
    projectHiRes.setAverageWindow (averageSeconds);
    referenceHiRes.setAverageWindow (averageSeconds);
    scopeOn.store (scope);
}

StandardLoudness AnalysisMeters::readingsOf (const LoudnessR128& meter)
{
    StandardLoudness r;
    r.momentary = (float) meter.momentaryLufs();
    r.shortTerm = (float) meter.shortTermLufs();
    r.integrated = (float) meter.integratedLufs();
    r.range = (float) meter.loudnessRangeLu();
    r.truePeakMax = (float) meter.truePeakMaxDb();
    return r;
}

void AnalysisMeters::read (AnalysisSnapshot& snapshot)
{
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

    snapshot.hasHiRes = hiResOn;
    if (hiResOn)
    {
        snapshot.refAverageSeconds = referenceHiRes.analyse (referenceHistory, referenceLoudness.getSampleRate(), snapshot.refHiRes.data(),
                                                             snapshot.refAverage.data());
        snapshot.projAverageSeconds = projectHiRes.analyse (projectHistory, projectLoudness.getSampleRate(), snapshot.projHiRes.data(),
                                                            snapshot.projAverage.data());
    }

    snapshot.hasScope = scopeOn.load();
    if (snapshot.hasScope)
    {
        snapshot.refScopeCount = referenceScope.copyLatest (snapshot.refScope.data(), AnalysisSnapshot::maxScopePoints);
        snapshot.projScopeCount = projectScope.copyLatest (snapshot.projScope.data(), AnalysisSnapshot::maxScopePoints);
    }

    snapshot.bandCount = std::min (referenceBands.bandCount(), projectBands.bandCount());
    for (int i = 0; i < AnalysisSnapshot::maxBandPeaks; ++i)
    {
        const bool shown = i < snapshot.bandCount;
        snapshot.refBandPeak[(size_t) i] = shown ? referenceBands.peakDb (i) : -100.0f;
        snapshot.projBandPeak[(size_t) i] = shown ? projectBands.peakDb (i) : -100.0f;
    }
}

//==============================================================================
// Audio thread, analysed blocks only

void AnalysisMeters::takeOverReset()
{
    // The whole reset lands before this block's values are published.
    if (! resetPending.exchange (false))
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

void AnalysisMeters::measureProjectStereo (const float* left, const float* right, int n, int channels)
{
    projectStereo.process (left, right, n, channels);
    projectStandardFeed.process (left, right, n, channels);
    if (scopeOn.load (std::memory_order_relaxed))
        projectScope.push (left, right, n, channels);
}

void AnalysisMeters::measureReferenceStereo (const float* left, const float* right, int n, int channels)
{
    referenceStereo.process (left, right, n, channels);
    referenceStandardFeed.process (left, right, n, channels);
    if (scopeOn.load (std::memory_order_relaxed))
        referenceScope.push (left, right, n, channels);
}

void AnalysisMeters::detectHits (const float* projectMono, const float* referenceMono, int n)
{
    // The four detectors side by side, one vector lane each.
    processHitLanes ({ &projectHitLow, &projectHitHigh, &referenceHitLow, &referenceHitHigh }, { projectMono, projectMono, referenceMono, referenceMono },
                     n);
}

void AnalysisMeters::measureBandPeaks (const float* projectMono, const float* referenceMono, int n)
{
    projectBands.process (projectMono, n);
    referenceBands.process (referenceMono, n);
}

void AnalysisMeters::measureLoudness (const float* projectMono, const float* referenceMono, int n)
{
    projectLoudness.process (projectMono, n);
    referenceLoudness.process (referenceMono, n);
    projectHistory.push (projectMono, n);
    referenceHistory.push (referenceMono, n);
}
