#pragma once

#include "dsp/AnalysisSnapshot.h"

#include <juce_core/juce_core.h>

// The snapshot as JSON: "project" and "reference", each with every meter
// under the name the page's analysis statement gives it (lufs, rms, peak, tp,
// corr, ..., spectrum, bandPeak) and the broadcast standard's loudness as
// momentary, shortTerm, integrated, lra and tpMax; with the high-resolution
// spectra, also hires, ltas (the long-term average), ltasSeconds and hiresHz
// (the bands' centre frequencies).
juce::var analysisToJson (const AnalysisSnapshot& snapshot);

// The same as a table to read in a terminal: one row per meter, both sources
// side by side and their difference.
juce::String analysisToTable (const AnalysisSnapshot& snapshot);
