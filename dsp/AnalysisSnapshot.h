#pragma once

#include "dsp/SharedConstants.h"

#include <array>

// Loudness of one source to the broadcast standard (BS.1770 / R128) since the
// last meter reset: momentary (400 ms), short-term (3 s) and gated integrated
// loudness in LUFS, loudness range in LU, the largest true peak in dBTP.
struct StandardLoudness
{
    float momentary = -100.0f, shortTerm = -100.0f, integrated = -100.0f;
    float range = 0.0f;
    float truePeakMax = -140.0f;
};

// What the editor reads from the processor every tick and hands to the page:
// display values of both sources, the reference first in every pair. Levels
// are in dB, correlations in -1..1.
struct AnalysisSnapshot
{
    static constexpr int spectrumSize = 256;
    static constexpr int maxBandPeaks = shared::maxBandSplits + 1;

    std::array<float, spectrumSize> refSpectrum {};
    std::array<float, spectrumSize> projSpectrum {};

    // refLufs and projLufs: a K-weighted 3 s level of the mono mix, quick to
    // follow, not the standard's loudness (that is refStandard, projStandard).
    float refLufs = -100.0f, refRms = -100.0f, refPeak = -100.0f;
    float projLufs = -100.0f, projRms = -100.0f, projPeak = -100.0f;
    StandardLoudness refStandard, projStandard;

    bool refActive = false;  // the reference was rendered in the last analysed block
    bool projActive = false; // some block has been analysed since the processor was created

    float refCorr = 0.0f, projCorr = 0.0f;
    float refCorrLo = 0.0f, projCorrLo = 0.0f; // below 150 Hz
    float refSide = 0.0f, projSide = 0.0f;     // side-to-mid power, dB
    float refSideLo = 0.0f, projSideLo = 0.0f; // the same below 150 Hz
    float refBal = 0.0f, projBal = 0.0f;       // left-to-right power, dB, positive when left is louder
    float refTp = -140.0f, projTp = -140.0f;   // true peak, dBFS
    float refHitLo = -140.0f, projHitLo = -140.0f;
    float refHitHi = -140.0f, projHitHi = -140.0f;
    int refClip = 0, projClip = 0; // clip events since the last reset

    int bandCount = 1;
    std::array<float, maxBandPeaks> refBandPeak { -100.0f, -100.0f, -100.0f, -100.0f };
    std::array<float, maxBandPeaks> projBandPeak { -100.0f, -100.0f, -100.0f, -100.0f };

    // Only while the page asks for them (setDetail): the high-resolution
    // spectra and long-term averages on the same bands, and the seconds of
    // audio in each average.
    bool hasHiRes = false;
    std::array<float, spectrumSize> refHiRes {}, projHiRes {};
    std::array<float, spectrumSize> refAverage {}, projAverage {};
    double refAverageSeconds = 0.0, projAverageSeconds = 0.0;

    // Only while the page shows a vectorscope: the newest points of each
    // source as mid, side pairs, oldest first.
    static constexpr int maxScopePoints = 384;
    bool hasScope = false;
    int refScopeCount = 0, projScopeCount = 0;
    std::array<float, 2 * maxScopePoints> refScope {}, projScope {};
};
