#include "editor/TickScript.h"

#include "editor/BridgeNumbers.h"

#include <cmath>
#include <string>

using namespace bridge;

namespace
{
// The script grows in a std::string, which knows its length: appending to a
// juce::String looks for its end every time, which costs more than all the
// rest once the detailed views make the script some 20 KB long.
using Script = std::string;

Script& operator<< (Script& s, const char* text)
{
    return s.append (text);
}

Script& operator<< (Script& s, const juce::String& text)
{
    return s.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void appendAnalysisSource (Script& s, const std::array<float, AnalysisSnapshot::spectrumSize>& spectrum, float lufs,
                           float rms, float peak, bool active, float corr, float corrLo, float side, float sideLo, float bal,
                           float tp, float hitLo, float hitHi, int clip, const std::array<float, AnalysisSnapshot::maxBandPeaks>& bands,
                           int bandCount, const StandardLoudness& standard)
{
    s << "spectrum:[";
    for (size_t i = 0; i < spectrum.size(); ++i)
        s << (i > 0 ? "," : "") << R (spectrum[i]);
    s << "],lufs:" << F (lufs, 1) << ",rms:" << F (rms, 1) << ",peak:" << F (peak, 1) << ",active:" << B (active)
      << ",corr:" << F (corr, 2) << ",corrLo:" << F (corrLo, 2) << ",side:" << F (side, 1) << ",sideLo:" << F (sideLo, 1)
      << ",bal:" << F (bal, 1) << ",tp:" << F (tp, 1) << ",hitLo:" << F (hitLo, 1) << ",hitHi:" << F (hitHi, 1)
      << ",clip:" << I (clip) << ",bandPeak:[";
    for (int i = 0; i < bandCount; ++i)
        s << (i > 0 ? "," : "") << F (bands[(size_t) i], 1);
    // The broadcast standard's loudness (LUFS), range (LU) and true-peak maximum (dBTP).
    s << "],m:" << F (standard.momentary, 1) << ",s:" << F (standard.shortTerm, 1) << ",i:" << F (standard.integrated, 1)
      << ",lra:" << F (standard.range, 1) << ",tpMax:" << F (standard.truePeakMax, 1);
}

template <size_t size>
void appendList (Script& s, const std::array<float, size>& values, int count, int digits)
{
    for (int i = 0; i < count; ++i)
    {
        // A non-finite value would spoil the whole statement: plot it at 0.
        const float v = values[(size_t) i];
        if (i > 0)
            s += ',';
        appendFixed (s, std::isfinite (v) ? v : 0.0f, digits);
    }
}

// The detailed views' fields of one source, when the page asked for them.
void appendDetail (Script& s, const AnalysisSnapshot& a, bool reference)
{
    if (a.hasHiRes)
    {
        s << ",hires:[";
        appendList (s, reference ? a.refHiRes : a.projHiRes, AnalysisSnapshot::spectrumSize, 1);
        s << "],ltas:[";
        appendList (s, reference ? a.refAverage : a.projAverage, AnalysisSnapshot::spectrumSize, 1);
        s << "],ltasSec:" << F (reference ? a.refAverageSeconds : a.projAverageSeconds, 1);
    }
    if (a.hasScope)
    {
        const int points = juce::jlimit (0, AnalysisSnapshot::maxScopePoints, reference ? a.refScopeCount : a.projScopeCount);
        s << ",scope:[";
        appendList (s, reference ? a.refScope : a.projScope, 2 * points, 3);
        s << "]";
    }
}

void appendAnalysis (Script& s, const AnalysisSnapshot& a)
{
    const int bands = juce::jlimit (1, AnalysisSnapshot::maxBandPeaks, a.bandCount);
    s << "if(window.BV_setAnalysis)window.BV_setAnalysis({ref:{";
    appendAnalysisSource (s, a.refSpectrum, a.refLufs, a.refRms, a.refPeak, a.refActive, a.refCorr, a.refCorrLo, a.refSide,
                          a.refSideLo, a.refBal, a.refTp, a.refHitLo, a.refHitHi, a.refClip, a.refBandPeak, bands, a.refStandard);
    appendDetail (s, a, true);
    s << "},proj:{";
    appendAnalysisSource (s, a.projSpectrum, a.projLufs, a.projRms, a.projPeak, a.projActive, a.projCorr, a.projCorrLo, a.projSide,
                          a.projSideLo, a.projBal, a.projTp, a.projHitLo, a.projHitHi, a.projClip, a.projBandPeak, bands, a.projStandard);
    appendDetail (s, a, false);
    s << "}});";
}

void appendFixState (Script& s, const FixState& f)
{
    s << "if(window.BV_setFixState)window.BV_setFixState({resoCut:[";
    for (size_t i = 0; i < f.resoOn.size(); ++i)
        s << (i > 0 ? "," : "") << "{on:" << B (f.resoOn[i]) << ",f:" << F (f.resoFreq[i], 1) << ",depth:" << F (f.resoDepthDb[i], 1) << "}";
    s << "],bellCut:[";
    for (size_t i = 0; i < f.bellOn.size(); ++i)
        s << (i > 0 ? "," : "") << "{on:" << B (f.bellOn[i]) << ",f:" << F0 (f.bellFreq[i]) << ",gain:" << F (f.bellGain[i], 1) << "}";
    s << "],comp:{on:" << B (f.compOn) << ",grDb:" << F (f.grDb, 1) << "},trim:{on:" << B (f.trimOn) << ",db:" << F (f.trimDb, 1)
      << "},width:{on:" << B (f.widthOn) << ",sideDb:" << F (f.sideDb, 1) << "},balance:{on:" << B (f.balanceOn)
      << ",leftDb:" << F (f.leftDb, 1) << ",rightDb:" << F (f.rightDb, 1) << "},monoLow:{on:" << B (f.monoLowOn)
      << ",f:" << F0 (f.monoLowFreq) << "},any:" << B (f.any) << "});";
}
} // namespace

juce::String buildTickScript (const TickState& state)
{
    Script s;
    s.reserve (state.hasAnalysis && (state.analysis.hasHiRes || state.analysis.hasScope) ? 32768 : 8192);

    s << "(function(){window.BV_native=true;"
      << "window.__bridgeErr='';try{";

    s << "window.BV_pluginInfo={os:\"linux\",version:\"" CALYRA_VERSION "\""
      << ",clipLen:" << I (state.referenceLength) << ",maxBlock:" << I (state.maxBlockSeen) << ",cap:" << I (state.blockCapacity)
      << ",overflow:" << I (state.overflowCount) << ",armStage:" << I (state.armStage)
      << ",caps:\"fix1,met1,nativeref1,band1\"};";

    if (state.authToken.isNotEmpty())
        s << "if(window.BV_setAuthToken)window.BV_setAuthToken(" << quoted (state.authToken) << ");";

    s << "window.BV_enginePlaying=" << B (state.playing) << ";";

    if (state.playing)
        s << "if(window.BV_setPlayhead)window.BV_setPlayhead(" << F (state.playheadSeconds, 4) << ");";

    const auto& g = state.hostGrid;
    s << "if(window.BV_setHostGrid)window.BV_setHostGrid({valid:" << B (g.valid) << ",bpm:" << F (g.bpm, 4)
      << ",numerator:" << I (g.numerator) << ",denominator:" << I (g.denominator) << ",ppq:" << F (g.ppq, 4)
      << ",isPlaying:" << B (g.isPlaying) << "});";

    if (state.hasAnalysis)
    {
        appendAnalysis (s, state.analysis);
        appendFixState (s, state.fix);
    }

    const auto& lm = state.levelMatch;
    s << "if(window.BV_setLevelMatchState)window.BV_setLevelMatchState({mode:" << I (lm.mode) << ",eligible:" << B (lm.eligible)
      << ",learned:" << B (lm.learned) << ",haveSound:" << B (lm.haveSound) << ",progress:" << F (lm.progress, 3)
      << ",refTrimDb:" << F (lm.refTrimDb, 2) << ",projTrimDb:" << F (lm.projTrimDb, 2) << "});";

    s << "if(window.BV_setSlots)window.BV_setSlots({active:" << I (state.activeSlot) << ",memMiB:" << F (state.slotsMiB, 1)
      << ",limitMiB:" << F (state.slotsCeilingMiB, 0) << ",slots:[";
    for (size_t i = 0; i < state.slots.size(); ++i)
        s << (i > 0 ? "," : "") << "{stage:" << I (state.slots[i].stage) << ",len:" << I (state.slots[i].length)
          << ",evicted:" << B (state.slots[i].evicted) << "}";
    s << "]});";

    s << "if(window.BV_setBypassed)window.BV_setBypassed(" << B (state.bypassed) << ");";

    if (state.adoptDawState)
        s << "if(window.BV_adoptDawState)window.BV_adoptDawState(" << quoted (state.dawState) << ");";

    s << "}catch(e){window.__bridgeErr=String((e&&e.message)||e);}"
      << "var q=window.BV_cmdQueue||[];window.BV_cmdQueue=[];"
      << "var t={};try{t=JSON.parse(window.BV_currentTrack||'{}');}catch(e){}"
      << "return JSON.stringify({cmds:q,title:(t&&t.title)||'',artist:(t&&t.artist)||'',url:(t&&t.url)||'',art:(t&&t.art)||'',"
         "token:(window.BV_authToken||''),canAdopt:(typeof window.BV_adoptDawState==='function'),bridgeErr:(window.__bridgeErr||'')});})()";
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

juce::String buildGateLogLine (const TickState& state)
{
    return "gate: playing=" + I (state.playing ? 1 : 0) + " clipLen=" + I (state.referenceLength) + " maxBlock=" + I (state.maxBlockSeen)
           + " cap=" + I (state.blockCapacity) + " overflow=" + I (state.overflowCount) + " playheadSec=" + F (state.playheadSeconds, 2)
           + " armStage=" + I (state.armStage);
}
