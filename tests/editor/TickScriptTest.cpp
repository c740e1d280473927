#include "editor/BridgeNumbers.h"
#include "editor/TickScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (BridgeNumbers, FormatsEachFieldItsOwnWay)
{
    struct Case
    {
        juce::String actual;
        const char* expected;
    };
    const Case cases[] = {
        { bridge::I (-42), "-42" },
        { bridge::B (true), "true" },
        { bridge::F (-0.04, 1), "-0.0" },
        { bridge::F (2.0, 4), "2.0000" },
        { bridge::F (-14.25, 1), "-14.2" }, // to even in binary: -14.25 is exact, the stream rounds half to even
        { bridge::F (0.6305, 3), "0.630" }, // 0.6305 is stored slightly below
        { bridge::F0 (3500.0), "3500" },
        { bridge::F0 (1000.25), "1000.25" },
        { bridge::F0 (123456.7), "123457" },
        { bridge::F0 (1234567.0), "1.23457e+06" },
        { bridge::F0 ((double) 1234.5678f), "1234.57" },
        { bridge::R (-57.5f), "-58" },
        { bridge::R (-56.5f), "-56" },
        { bridge::R (-180.0f), "-180" },
        { bridge::R (0.49f), "0" },
        { bridge::quoted ("a\"b\\c\nd</script>"), "\"a\\\"b\\\\c\\nd</script>\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, juce::String (c.expected));
}

namespace
{
TickState smallState()
{
    TickState s;
    s.referenceLength = 1000;
    s.maxBlockSeen = 512;
    s.blockCapacity = 16384;
    s.overflowCount = 0;
    s.armStage = 2;
    s.hostGrid = { true, 120.0, 7, 8, 3.5, true };
    s.levelMatch = { 2, true, false, true, 0.5f, 0.0f, 0.0f };
    s.activeSlot = 1;
    s.slots[1] = { 2, 1000, false };
    s.slots[5] = { 0, 0, true };
    s.slotsMiB = 1.25;
    return s;
}
} // namespace

TEST (TickScript, StoppedWithoutAnalysisIsExactlyThis)
{
    const juce::String expected =
        "(function(){window.BV_native=true;window.__bridgeErr='';try{"
        "window.BV_pluginInfo={os:\"linux\",version:\"" CALYRA_VERSION "\",clipLen:1000,maxBlock:512,cap:16384,overflow:0,armStage:2,"
        "caps:\"fix1,met1,nativeref1,band1\"};"
        "window.BV_enginePlaying=false;"
        "if(window.BV_setHostGrid)window.BV_setHostGrid({valid:true,bpm:120.0000,numerator:7,denominator:8,ppq:3.5000,isPlaying:true});"
        "if(window.BV_setLevelMatchState)window.BV_setLevelMatchState({mode:2,eligible:true,learned:false,haveSound:true,"
        "progress:0.500,refTrimDb:0.00,projTrimDb:0.00});"
        "if(window.BV_setSlots)window.BV_setSlots({active:1,memMiB:1.2,limitMiB:3072,slots:[{stage:0,len:0,evicted:false},"
        "{stage:2,len:1000,evicted:false},{stage:0,len:0,evicted:false},{stage:0,len:0,evicted:false},{stage:0,len:0,evicted:false},"
        "{stage:0,len:0,evicted:true},{stage:0,len:0,evicted:false},{stage:0,len:0,evicted:false}]});"
        "if(window.BV_setBypassed)window.BV_setBypassed(false);"
        "}catch(e){window.__bridgeErr=String((e&&e.message)||e);}"
        "var q=window.BV_cmdQueue||[];window.BV_cmdQueue=[];"
        "var t={};try{t=JSON.parse(window.BV_currentTrack||'{}');}catch(e){}"
        "return JSON.stringify({cmds:q,title:(t&&t.title)||'',artist:(t&&t.artist)||'',url:(t&&t.url)||'',art:(t&&t.art)||'',"
        "token:(window.BV_authToken||''),canAdopt:(typeof window.BV_adoptDawState==='function'),bridgeErr:(window.__bridgeErr||'')});})()";
    EXPECT_EQ (buildTickScript (smallState()), expected);
}

TEST (TickScript, ConditionalStatementsAppearOnlyWhenTheirStateHolds)
{
    struct Case
    {
        const char* name;
        void (*change) (TickState&);
        const char* present;
        const char* absent;
    };
    const Case cases[] = {
        { "stopped: no playhead", [] (TickState&) {}, "BV_enginePlaying=false;", "BV_setPlayhead" },
        { "playing: playhead in 4 decimals", [] (TickState& s) { s.playing = true; s.playheadSeconds = 12.34567; },
          "window.BV_enginePlaying=true;if(window.BV_setPlayhead)window.BV_setPlayhead(12.3457);", nullptr },
        { "no token: no token call", [] (TickState&) {}, nullptr, "BV_setAuthToken" },
        { "token: pushed as a literal", [] (TickState& s) { s.authToken = "abc123"; },
          "if(window.BV_setAuthToken)window.BV_setAuthToken(\"abc123\");", nullptr },
        { "a token with a quote stays inside its literal", [] (TickState& s) { s.authToken = "x\");alert(1);//"; },
          "BV_setAuthToken(\"x\\\");alert(1);//\");", nullptr },
        { "analyser off: neither analysis nor fix state", [] (TickState&) {}, "BV_setLevelMatchState", "BV_setAnalysis" },
        { "analyser off: no fix state either", [] (TickState&) {}, nullptr, "BV_setFixState" },
        { "bypassed", [] (TickState& s) { s.bypassed = true; }, "window.BV_setBypassed(true);", nullptr },
        { "adopt once: the saved state as a string literal", [] (TickState& s) { s.adoptDawState = true; s.dawState = "{\"a\":1}"; },
          "if(window.BV_adoptDawState)window.BV_adoptDawState(\"{\\\"a\\\":1}\");}catch", nullptr },
        { "adopt an empty state", [] (TickState& s) { s.adoptDawState = true; }, "window.BV_adoptDawState(\"\");", nullptr },
        { "not adopting", [] (TickState& s) { s.dawState = "kept"; }, nullptr, "BV_adoptDawState(" },
    };
    for (const auto& c : cases)
    {
        auto state = smallState();
        c.change (state);
        const auto script = buildTickScript (state);
        if (c.present != nullptr)
        {
            EXPECT_TRUE (script.contains (c.present)) << c.name << "\n" << script;
        }
        if (c.absent != nullptr)
        {
            EXPECT_FALSE (script.contains (c.absent)) << c.name;
        }
    }
}

TEST (TickScript, AnalysisCarriesBothSpectraAndOneBandPeakPerBand)
{
    for (int bands : { 1, 4 })
    {
        auto state = smallState();
        state.hasAnalysis = true;
        state.analysis.bandCount = bands;
        state.analysis.refSpectrum.fill (-57.5f);
        state.analysis.projSpectrum.fill (-56.5f);
        state.analysis.refBandPeak = { -1.0f, -2.0f, -3.0f, -4.0f };
        state.analysis.refLufs = -14.04f;
        state.analysis.projStandard = { -18.26f, -19.04f, -20.56f, 7.04f, -0.96f };
        state.fix.bellFreq[0] = 3500.0f;
        state.fix.bellFreq[1] = 1000.25f;
        state.fix.monoLowFreq = 100.0f;
        const auto script = buildTickScript (state);

        juce::String refSpectrum = "ref:{spectrum:[-58";
        for (int i = 1; i < 256; ++i)
            refSpectrum << ",-58";
        refSpectrum << "],lufs:-14.0,";
        EXPECT_TRUE (script.contains (refSpectrum));
        EXPECT_TRUE (script.contains ("proj:{spectrum:[-56,-56,"));
        const juce::String refBands = bands == 1 ? "bandPeak:[-1.0]" : "bandPeak:[-1.0,-2.0,-3.0,-4.0]";
        EXPECT_TRUE (script.contains (refBands + ",m:-100.0,s:-100.0,i:-100.0,lra:0.0,tpMax:-140.0},proj")) << bands;
        EXPECT_TRUE (script.contains (",m:-18.3,s:-19.0,i:-20.6,lra:7.0,tpMax:-1.0}})")) << "the project's standard loudness";
        EXPECT_TRUE (script.contains ("bellCut:[{on:false,f:3500,gain:0.0},{on:false,f:1000.25,gain:0.0},"));
        EXPECT_TRUE (script.contains ("monoLow:{on:false,f:100},any:false});if(window.BV_setLevelMatchState)"));
        EXPECT_TRUE (script.contains ("resoCut:[{on:false,f:0.0,depth:0.0},{on:false,f:0.0,depth:0.0}]"));
    }
}

TEST (TickScript, DetailedViewsAreSentOnlyWhenAskedForAndKeepTheScriptSmall)
{
    auto state = smallState();
    state.hasAnalysis = true;
    auto& a = state.analysis;
    a.refHiRes.fill (-180.0f);
    a.projHiRes.fill (-123.375f);
    a.refAverage.fill (-7.25f);
    a.projAverage.fill (-180.0f);
    a.refAverageSeconds = 93.44;
    a.refScopeCount = 2;
    a.refScope[0] = 0.5f, a.refScope[1] = -0.0004f, a.refScope[2] = std::numeric_limits<float>::quiet_NaN(), a.refScope[3] = 1.25f;
    a.projScopeCount = 0;

    const auto none = buildTickScript (state);
    EXPECT_FALSE (none.contains ("hires")) << "not asked for";
    EXPECT_FALSE (none.contains ("scope"));

    a.hasHiRes = true;
    a.hasScope = true;
    const auto both = buildTickScript (state);
    EXPECT_TRUE (both.contains ("tpMax:-140.0,hires:[-180.0,-180.0,"));
    EXPECT_TRUE (both.contains ("],ltas:[-7.2,-7.2,")) << "one decimal, as the stream rounds";
    EXPECT_TRUE (both.contains ("],ltasSec:93.4,scope:[0.500,-0.000,0.000,1.250]},proj:{"))
        << "a point that is not a number sits at the centre";
    EXPECT_TRUE (both.contains ("hires:[-123.4,"));
    EXPECT_TRUE (both.contains ("ltasSec:0.0,scope:[]}});"));

    // The largest script: every field at its longest, scopes full.
    a.refScopeCount = a.projScopeCount = AnalysisSnapshot::maxScopePoints;
    a.refScope.fill (-1.234f);
    a.projScope.fill (-1.234f);
    a.refSpectrum.fill (-180.0f);
    a.projSpectrum.fill (-180.0f);
    a.projAverage.fill (-180.0f);
    a.refAverage.fill (-180.0f);
    a.refHiRes.fill (-180.0f);
    a.projHiRes.fill (-180.0f);
    a.bandCount = 4;
    state.authToken = juce::String::repeatedString ("a", 64);
    state.playing = true;
    EXPECT_LE (buildTickScript (state).getNumBytesAsUTF8(), 64u * 1024u);
}

TEST (TickScript, GateLineNamesTheBlockStatistics)
{
    auto state = smallState();
    state.playing = true;
    state.playheadSeconds = 3.14159;
    state.overflowCount = 3;
    EXPECT_EQ (buildGateLogLine (state), "gate: playing=1 clipLen=1000 maxBlock=512 cap=16384 overflow=3 playheadSec=3.14 armStage=2");
}
