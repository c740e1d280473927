// Writes tick scripts for a few fixed plug-in states, exactly as the editor
// builds them, so that the page can be tested in a browser against the real
// native side's output.
//   calyra-tickgen OUTDIR   -> OUTDIR/<state>.js for each state below, and
//                              OUTDIR/constants.json: the numbers the page
//                              shares with the engine

#include "dsp/SharedConstants.h"
#include "editor/TickScript.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <iostream>

namespace
{
TickState base()
{
    TickState s;
    s.referenceLength = 48000 * 180;
    s.maxBlockSeen = 512;
    s.blockCapacity = 16384;
    s.armStage = 2;
    s.hostGrid = { true, 124.0, 4, 4, 32.0, false };
    // The active slot holds the clip the plug-in info describes.
    s.slots[0] = { s.armStage, s.referenceLength, false };
    return s;
}

// A pink-ish spectrum falling 3 dB per octave, with a peak per source.
void fillAnalysis (TickState& s)
{
    s.hasAnalysis = true;
    auto& a = s.analysis;
    for (int i = 0; i < AnalysisSnapshot::spectrumSize; ++i)
    {
        const float octave = std::log2 (1.0f + (float) i);
        a.refSpectrum[(size_t) i] = -20.0f - 3.0f * octave + (i == 40 ? 12.0f : 0.0f);
        a.projSpectrum[(size_t) i] = -24.0f - 3.0f * octave + (i == 120 ? 9.0f : 0.0f);
    }
    a.refLufs = -9.8f, a.refRms = -11.2f, a.refPeak = -0.4f, a.refActive = true;
    a.projLufs = -13.6f, a.projRms = -15.1f, a.projPeak = -2.3f, a.projActive = true;
    a.refCorr = 0.82f, a.projCorr = 0.64f, a.refCorrLo = 0.97f, a.projCorrLo = 0.91f;
    a.refSide = -11.5f, a.projSide = -8.2f, a.refSideLo = -26.0f, a.projSideLo = -19.0f;
    a.refBal = 0.2f, a.projBal = -0.6f, a.refTp = 0.3f, a.projTp = -1.9f;
    a.refHitLo = -6.5f, a.projHitLo = -9.0f, a.refHitHi = -14.0f, a.projHitHi = -12.5f;
    a.refClip = 3, a.projClip = 0;
    a.refStandard = { -8.9f, -9.6f, -10.2f, 5.8f, 0.4f };
    a.projStandard = { -13.1f, -13.8f, -14.3f, 8.1f, -1.2f };
    a.bandCount = 4;
    a.refBandPeak = { -4.0f, -6.0f, -12.0f, -20.0f };
    a.projBandPeak = { -7.0f, -8.0f, -10.0f, -24.0f };
    s.fix.compOn = true;
    s.fix.grDb = 2.4f;
    s.fix.resoOn[0] = true;
    s.fix.resoFreq[0] = 120.0f;
    s.fix.resoDepthDb[0] = 6.0f;
    s.fix.bellOn[2] = true;
    s.fix.bellFreq[2] = 3500.0f;
    s.fix.bellGain[2] = -2.0f;
    s.fix.any = true;
}

// The detailed views: a finer spectrum (the peaks narrower and taller), a
// smooth long-term average, and vectorscope points (the reference narrow and
// mostly mid, the project wider).
void fillDetail (TickState& s)
{
    auto& a = s.analysis;
    a.hasHiRes = true;
    for (int i = 0; i < AnalysisSnapshot::spectrumSize; ++i)
    {
        const float octave = std::log2 (1.0f + (float) i);
        a.refHiRes[(size_t) i] = -20.0f - 3.0f * octave + (i == 40 ? 18.0f : i == 39 || i == 41 ? 4.0f : 0.0f);
        a.projHiRes[(size_t) i] = -24.0f - 3.0f * octave + (i == 120 ? 14.0f : i == 119 || i == 121 ? 3.0f : 0.0f);
        a.refAverage[(size_t) i] = -22.0f - 3.0f * octave;
        a.projAverage[(size_t) i] = -25.5f - 3.0f * octave + 2.0f * std::sin ((float) i * 0.05f);
    }
    a.refAverageSeconds = 93.4;
    a.projAverageSeconds = 41.2;

    a.hasScope = true;
    a.refScopeCount = a.projScopeCount = AnalysisSnapshot::maxScopePoints;
    for (int i = 0; i < AnalysisSnapshot::maxScopePoints; ++i)
    {
        const float t = (float) i * 0.37f;
        a.refScope[(size_t) (2 * i)] = 0.55f * std::sin (t);
        a.refScope[(size_t) (2 * i + 1)] = 0.12f * std::sin (1.7f * t + 0.4f);
        a.projScope[(size_t) (2 * i)] = 0.40f * std::sin (t + 1.0f);
        a.projScope[(size_t) (2 * i + 1)] = 0.28f * std::cos (1.3f * t);
    }
}

// A float as the shortest decimal that reads back as it (0.3f as 0.3, not
// as its exact double value).
double decimal (float v)
{
    char text[32];
    const auto end = std::to_chars (text, text + sizeof text, v).ptr;
    return std::strtod (std::string (text, end).c_str(), nullptr);
}

// The numbers the page must agree with, as JSON.
juce::String sharedConstantsJson()
{
    auto* fix = new juce::DynamicObject();
    for (const auto& range : shared::fixParams)
    {
        auto stage = fix->getProperty (range.fix);
        if (! stage.isObject())
        {
            stage = juce::var (new juce::DynamicObject());
            fix->setProperty (range.fix, stage);
        }
        auto* param = new juce::DynamicObject();
        param->setProperty ("def", decimal (range.def));
        param->setProperty ("min", decimal (range.min));
        param->setProperty ("max", decimal (range.max));
        stage.getDynamicObject()->setProperty (range.key, juce::var (param));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("fix", juce::var (fix));
    root->setProperty ("resoSlots", shared::resoSlots);
    root->setProperty ("bellSlots", shared::bellSlots);
    root->setProperty ("cutOnlyBellSlots", shared::cutOnlyBellSlots);
    root->setProperty ("spectrumBands", shared::spectrumBands);
    root->setProperty ("maxBandSplits", shared::maxBandSplits);
    root->setProperty ("maxSoloSections", shared::maxSoloSections);
    root->setProperty ("referenceSlots", shared::referenceSlots);
    root->setProperty ("maxTiltDb", decimal (shared::maxTiltDb));
    root->setProperty ("version", CALYRA_VERSION);
    return juce::JSON::toString (juce::var (root));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: calyra-tickgen OUTDIR\n";
        return 2;
    }
    const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    dir.createDirectory();

    auto stopped = base();

    auto playing = base();
    playing.playing = true;
    playing.playheadSeconds = 42.125;
    playing.hostGrid.isPlaying = true;
    fillAnalysis (playing);
    fillDetail (playing);
    playing.levelMatch = { 2, true, false, true, 0.36f, 0.0f, 0.0f };

    auto learned = playing;
    learned.levelMatch = { 2, true, true, true, 1.0f, -3.8f, 0.0f };

    // The analyser on, the detailed views not asked for.
    auto plainAnalysis = base();
    fillAnalysis (plainAnalysis);

    auto signedIn = base();
    signedIn.authToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

    auto adopt = base();
    adopt.adoptDawState = true;
    adopt.dawState = "{\"version\":1}";

    auto bypassed = base();
    bypassed.bypassed = true;

    // A reference still being prepared: no clip installed yet.
    auto arming = base();
    arming.referenceLength = 0;
    arming.armStage = 1;
    arming.slots[0] = { 1, 0, false };

    const std::pair<const char*, const TickState*> states[] = {
        { "stopped", &stopped }, { "playing-analysis", &playing }, { "learned", &learned }, { "analysis-plain", &plainAnalysis },
        { "signed-in", &signedIn }, { "adopt", &adopt }, { "bypassed", &bypassed }, { "arming", &arming },
    };
    for (const auto& [name, state] : states)
        if (! dir.getChildFile (juce::String (name) + ".js").replaceWithText (buildTickScript (*state)))
            return 1;
    if (! dir.getChildFile ("constants.json").replaceWithText (sharedConstantsJson()))
        return 1;
    std::cout << "wrote " << std::size (states) << " tick scripts and constants.json to " << dir.getFullPathName() << "\n";
    return 0;
}
