// The tick script run by a real JavaScript engine (node) against a stand-in
// page: what the page's functions receive and what the drain returns.

#include "editor/TickScript.h"

#include <gtest/gtest.h>

namespace
{
const juce::File fakePage = juce::File (__FILE__).getSiblingFile ("fake-page.js");

juce::var runInPage (const TickState& state, const juce::var& setup)
{
    juce::TemporaryFile scriptFile (".js"), setupFile (".json");
    scriptFile.getFile().replaceWithText (buildTickScript (state));
    setupFile.getFile().replaceWithText (juce::JSON::toString (setup));

    juce::ChildProcess node;
    if (! node.start (juce::StringArray { "node", fakePage.getFullPathName(), scriptFile.getFile().getFullPathName(),
                                          setupFile.getFile().getFullPathName() }))
        return {};
    const auto output = node.readAllProcessOutput();
    node.waitForProcessToFinish (20000);
    return juce::JSON::fromString (output);
}

juce::var setupWith (const juce::StringArray& define, const char* throwIn = "")
{
    auto* object = new juce::DynamicObject();
    juce::Array<juce::var> names;
    for (const auto& name : define)
        names.add (name);
    object->setProperty ("define", names);
    object->setProperty ("throwIn", throwIn);
    return object;
}

const juce::StringArray allFunctions { "BV_setAuthToken", "BV_setPlayhead", "BV_setHostGrid", "BV_setAnalysis", "BV_setFixState",
                                       "BV_setLevelMatchState", "BV_setBypassed", "BV_adoptDawState" };

juce::var callNamed (const juce::var& result, const juce::String& name)
{
    for (const auto& call : *result["calls"].getArray())
        if (call["name"].toString() == name)
            return call;
    return {};
}

TickState busyState()
{
    TickState s;
    s.playing = true;
    s.playheadSeconds = 61.25;
    s.authToken = "tok\"en\\with\nodd characters";
    s.hostGrid = { true, 128.0, 3, 4, 17.0, true };
    s.hasAnalysis = true;
    s.analysis.bandCount = 3;
    s.analysis.refSpectrum.fill (-20.0f);
    s.analysis.projSpectrum.fill (-180.0f);
    s.fix.compOn = true;
    s.fix.grDb = 3.25f;
    s.adoptDawState = true;
    s.dawState = juce::CharPointer_UTF8 ("{\"v\":1,\"title\":\"Caf\xc3\xa9 \\\"live\\\"\",\"line\":\"a\\nb\"}");
    return s;
}
} // namespace

class TickScriptInPage : public testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::File ("/usr/bin/node").existsAsFile() == false && juce::File ("/usr/local/bin/node").existsAsFile() == false)
            GTEST_SKIP() << "node is not installed";
    }
};

TEST_F (TickScriptInPage, PageFunctionsReceiveTheState)
{
    const auto state = busyState();
    auto setup = setupWith (allFunctions);
    setup.getDynamicObject()->setProperty ("queue", juce::JSON::parse ("[{\"type\":\"play\",\"gain\":1},{\"type\":\"stop\"}]"));
    setup.getDynamicObject()->setProperty ("currentTrack", "{\"title\":\"T\",\"artist\":\"A\",\"url\":\"/api/track?id=1\",\"art\":\"http://x/c.jpg\"}");
    const auto result = runInPage (state, setup);
    ASSERT_TRUE (result.isObject()) << "node did not run the script";

    EXPECT_TRUE ((bool) result["native"]);
    EXPECT_TRUE ((bool) result["enginePlaying"]);
    EXPECT_EQ (result["pluginInfo"]["caps"].toString(), "fix1,met1,nativeref1,band1");
    EXPECT_EQ (callNamed (result, "BV_setAuthToken")["args"][0].toString(), state.authToken) << "the token arrives unchanged";
    EXPECT_EQ ((double) callNamed (result, "BV_setPlayhead")["args"][0], 61.25);
    EXPECT_EQ ((int) callNamed (result, "BV_setHostGrid")["args"][0]["numerator"], 3);

    const auto analysis = callNamed (result, "BV_setAnalysis")["args"][0];
    EXPECT_EQ (analysis["ref"]["spectrum"].size(), 256);
    EXPECT_EQ (analysis["proj"]["spectrum"].size(), 256);
    EXPECT_EQ ((int) analysis["proj"]["spectrum"][255], -180);
    EXPECT_EQ (analysis["ref"]["bandPeak"].size(), 3);
    EXPECT_EQ ((double) callNamed (result, "BV_setFixState")["args"][0]["comp"]["grDb"], 3.2); // one decimal, to even
    EXPECT_EQ (callNamed (result, "BV_adoptDawState")["args"][0].toString(), state.dawState) << "the saved state arrives unchanged";

    const auto reply = result["reply"];
    EXPECT_EQ (reply["cmds"].size(), 2);
    EXPECT_EQ (reply["cmds"][0]["type"].toString(), "play");
    EXPECT_EQ (result["queueAfter"].size(), 0) << "the queue is drained";
    EXPECT_EQ (reply["title"].toString(), "T");
    EXPECT_EQ (reply["url"].toString(), "/api/track?id=1");
    EXPECT_EQ (reply["art"].toString(), "http://x/c.jpg");
    EXPECT_TRUE ((bool) reply["canAdopt"]);
    EXPECT_EQ (reply["bridgeErr"].toString(), "");
}

TEST_F (TickScriptInPage, AThrowingPageFunctionStopsThePushButNotTheDrain)
{
    auto setup = setupWith (allFunctions, "BV_setHostGrid");
    setup.getDynamicObject()->setProperty ("queue", juce::JSON::parse ("[{\"type\":\"stop\"}]"));
    const auto result = runInPage (busyState(), setup);
    ASSERT_TRUE (result.isObject());
    EXPECT_EQ (result["reply"]["bridgeErr"].toString(), "boom in BV_setHostGrid");
    EXPECT_TRUE (callNamed (result, "BV_setAnalysis").isVoid()) << "statements after the throw are skipped";
    EXPECT_EQ (result["reply"]["cmds"].size(), 1);
}

TEST_F (TickScriptInPage, APageWithoutFunctionsOrTrackStillAnswers)
{
    auto setup = setupWith ({});
    setup.getDynamicObject()->setProperty ("currentTrack", "{not json");
    const auto result = runInPage (busyState(), setup);
    ASSERT_TRUE (result.isObject());
    const auto reply = result["reply"];
    EXPECT_EQ (reply["cmds"].size(), 0);
    EXPECT_EQ (reply["title"].toString(), "");
    EXPECT_EQ (reply["artist"].toString(), "");
    EXPECT_FALSE ((bool) reply["canAdopt"]);
    EXPECT_EQ (reply["bridgeErr"].toString(), "");
    EXPECT_EQ (result["calls"].size(), 0);
}
