#pragma once

#include "dsp/AnalysisSnapshot.h"
#include "dsp/BandPeakMeter.h"
#include "dsp/HiResSpectrum.h"
#include "dsp/HitDetector.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/LoudnessR128.h"
#include "dsp/SampleHistory.h"
#include "dsp/ScopeRing.h"
#include "dsp/Spectrum.h"
#include "dsp/StereoMeter.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// Every meter of both sources, the project's and the reference's: loudness and
// spectrum history, stereo picture and true peak, hits, band peaks and the
// broadcast-standard loudness.
//
// Threads: prepare() runs while no block is processed. The measure* calls and
// takeOverReset() belong to the audio thread and never wait or allocate. The
// message thread calls setBands(), requestReset(), setDetail() and read(): it
// reads only published atomics and the sample histories, and a reset it asks
// for is taken over whole by the next analysed block. The high-resolution
// spectra and their averages are the message thread's own.
class AnalysisMeters
{
public:
    void prepare (double sampleRate);

    // Message thread.
    void setBands (double sampleRate, const double* crossovers, int numCrossovers);
    void requestReset();
    // What the page shows beyond the standard read-outs: the high-resolution
    // spectra with their long-term averages (over averageSeconds, 0 since
    // the last reset), and the vectorscope points.
    void setDetail (bool hiRes, double averageSeconds, bool scope);
    // Spectra and every read-out of both sources (not the activity flags,
    // which are the block pipeline's).
    void read (AnalysisSnapshot& snapshot);

    // Audio thread, analysed blocks, in the block pipeline's order.
    void takeOverReset();
    // A mono source (right null or channels 1) is measured as itself on both sides.
    void measureProjectStereo (const float* left, const float* right, int n, int channels);
    void measureReferenceStereo (const float* left, const float* right, int n, int channels);
    void detectHits (const float* projectMono, const float* referenceMono, int n);
    void measureBandPeaks (const float* projectMono, const float* referenceMono, int n);
    void measureLoudness (const float* projectMono, const float* referenceMono, int n);

private:
    static StandardLoudness readingsOf (const LoudnessR128& meter);

    LoudnessMeter projectLoudness, referenceLoudness;
    StereoMeter projectStereo, referenceStereo;
    HitDetector projectHitLow, projectHitHigh, referenceHitLow, referenceHitHigh;
    BandPeakMeter projectBands, referenceBands;
    std::atomic<bool> resetPending { false }; // taken over by the next analysed block

    // Loudness to the broadcast standard of each source as it sounds (the
    // corrected project, the rendered reference): the feeds K-weight and sum
    // on the audio thread, the meters integrate on the message thread.
    LoudnessR128Feed projectStandardFeed, referenceStandardFeed;
    LoudnessR128 projectStandard, referenceStandard;

    // Both spectra, on the message thread only.
    const juce::dsp::FFT fft { spectrumFftOrder };

    // The monos the spectra see, longer than the loudness meters keep them,
    // for the high-resolution spectra (message thread) and their switch.
    SampleHistory projectHistory, referenceHistory;
    HiResSpectrum projectHiRes, referenceHiRes;
    bool hiResOn = false;

    // Vectorscope points, written only while asked for.
    ScopeRing projectScope, referenceScope;
    std::atomic<bool> scopeOn { false };

};
