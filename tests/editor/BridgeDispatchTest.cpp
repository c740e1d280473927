#include "editor/BridgeReply.h"
#include "plugin/BrevantProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Records what the dispatcher asks of the editor.
struct RecordingActions : BridgeActions
{
    void saveToken (const juce::String& token) override { events.add ("saveToken:" + token); }
    void openInBrowser (const juce::URL& url) override { events.add ("open:" + url.toString (true)); }
    void pickReference() override { events.add ("pickReference"); }
    void sendSpaceToHost() override { events.add ("hostSpace"); }
    void setLevelMatchMode (int mode, int metric) override { events.add ("mode:" + juce::String (mode) + "," + juce::String (metric)); }
    void resetLevelMatch() override { events.add ("resetLevelMatch"); }
    void trackChanged (const juce::String& title, const juce::String& artist, const juce::String& url, const juce::String& art) override
    {
        events.add ("track:" + title + "|" + artist + "|" + url + "|" + art);
    }
    void selectSlot (int slot, bool keep) override { events.add ("select:" + juce::String (slot) + (keep ? ",keep" : "")); }
    void armSlot (int slot, const juce::String& title, const juce::String& artist, const juce::String& url, const juce::String& art) override
    {
        events.add ("arm:" + juce::String (slot) + ":" + title + "|" + artist + "|" + url + "|" + art);
    }

    juce::StringArray events;
};

struct Bridge
{
    void send (const juce::String& cmdsJson, const juce::String& rest = {})
    {
        handleBridgeReply ("{\"cmds\":" + cmdsJson + rest + "}", session, processor, actions);
    }

    BrevantProcessor processor;
    BridgeSession session;
    RecordingActions actions;
};
} // namespace

TEST (BridgeDispatch, TransportAndMonitorCommands)
{
    Bridge b;
    b.send (R"([{"type":"play"}])");
    EXPECT_TRUE (b.processor.playing.load());
    EXPECT_EQ (b.processor.gain.load(), 0.0f) << "a missing gain plays at gain 0";
    EXPECT_FALSE (b.processor.loop.load());
    EXPECT_EQ (b.processor.seekTarget.load(), 0.0);

    b.send (R"([{"type":"play","start":5,"loopA":2,"loopB":9.5,"loop":true,"gain":1.5},{"type":"setGain","gain":"2.5"}])");
    EXPECT_EQ (b.processor.seekTarget.load(), 5.0);
    EXPECT_EQ (b.processor.loopA.load(), 2.0);
    EXPECT_EQ (b.processor.loopB.load(), 9.5);
    EXPECT_TRUE (b.processor.loop.load());
    EXPECT_EQ (b.processor.gain.load(), 2.5f) << "a number in a string reads as that number";

    b.send (R"([{"type":"setLoop","loopA":1,"loopB":3,"loop":0},{"type":"setSyncToHost","on":false},{"type":"stop"}])");
    EXPECT_EQ (b.processor.loopB.load(), 3.0);
    EXPECT_FALSE (b.processor.loop.load());
    EXPECT_FALSE (b.processor.syncToHost.load());
    EXPECT_FALSE (b.processor.playing.load());

    const std::pair<const char*, bool> monitors[] = { { R"("project")", true }, { R"("reference")", false }, { R"("")", false },
                                                      { "null", false }, { R"("PROJECT")", false } };
    for (const auto& [source, project] : monitors)
    {
        b.processor.setMonitor (! project);
        b.send (juce::String (R"([{"type":"setMonitor","source":)") + source + "}]");
        EXPECT_EQ (b.processor.monitorProject.load(), project) << source;
    }

    b.send (juce::CharPointer_UTF8 (R"([{"type":"analyzer","on":1},{"type":"dawState","blob":"{\"x\":\"é\"}"}])"));
    EXPECT_TRUE (b.processor.analyzerOn.load());
    EXPECT_EQ (b.processor.getDawState(), juce::String (juce::CharPointer_UTF8 ("{\"x\":\"\xc3\xa9\"}")));

    // Reference slots: a slot outside 0..7 is ignored; one that is not a
    // number reads as 0, as any missing number does.
    b.actions.events.clear();
    b.send (R"([{"type":"selectSlot","slot":3,"keepPosition":true},{"type":"selectSlot","slot":8},{"type":"selectSlot","slot":-1},)"
            R"({"type":"selectSlot","slot":"x"},{"type":"armSlot","slot":7,"title":"T","artist":"A","url":"u","art":"c"},{"type":"selectSlot","slot":0}])");
    EXPECT_EQ (b.actions.events.joinIntoString (";"), "select:3,keep;select:0;arm:7:T|A|u|c;select:0");

    // The detailed views, asked for and given up again; a window length that
    // is not a number means "since the last reset".
    AnalysisSnapshot s;
    b.send (R"([{"type":"analysisDetail","hires":true,"ltasSeconds":"x","scope":true}])");
    ASSERT_TRUE (b.processor.getAnalysis (s));
    EXPECT_TRUE (s.hasHiRes && s.hasScope);
    b.send (R"([{"type":"analysisDetail","hires":false,"ltasSeconds":10}])");
    s = {};
    b.processor.getAnalysis (s);
    EXPECT_FALSE (s.hasHiRes || s.hasScope);
}

TEST (BridgeDispatch, ListeningAidCommandsAndWhatRestartsLearning)
{
    Bridge b;
    b.send (R"([{"type":"setBands","freqs":[1000,100,0]},{"type":"setSolo","bands":[1.9]},{"type":"setSoloCharacter","mode":"punch"}])");
    EXPECT_EQ (b.actions.events, juce::StringArray ({ "resetLevelMatch", "resetLevelMatch", "resetLevelMatch" }));

    b.actions.events.clear();
    b.send (R"([{"type":"setTilt","value":3},{"type":"setSoloSteepness","db":24.9},{"type":"setMonitor","source":"project"},{"type":"analyzer","on":true}])");
    EXPECT_TRUE (b.actions.events.isEmpty()) << "these do not restart learning";

    b.send (R"([{"type":"matchSolo","on":true,"scope":"always","metric":"lufs"},{"type":"matchSolo","on":false,"scope":"always","metric":"rms"},{"type":"matchSolo","on":true},{"type":"matchSolo","on":true,"scope":"always","metric":"r128"}])");
    EXPECT_EQ (b.actions.events, juce::StringArray ({ "mode:2,1", "resetLevelMatch", "mode:0,0", "resetLevelMatch", "mode:1,0", "resetLevelMatch",
                                                      "mode:2,2", "resetLevelMatch" }));

    // The solo band took effect: the second band of [100, 1000] is soloed.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    b.processor.prepareToPlay (48000.0, 64);
    b.processor.processBlock (buffer, midi);
    EXPECT_TRUE (b.processor.soloActive.load());
}

TEST (BridgeDispatch, SteepnessIsTruncatedTowardZero)
{
    // 24.9 -> 24 -> 2 sections; -12.5 -> -12 -> 1 section; visible as different skirts.
    const std::pair<const char*, int> cases[] = { { "24.9", 24 }, { "-12.5", -12 }, { "1e300", 2147483647 }, { "\"abc\"", 0 } };
    for (const auto& [db, truncated] : cases)
    {
        Bridge viaPage, direct;
        viaPage.send (juce::String (R"([{"type":"setSoloSteepness","db":)") + db + "}]");
        direct.processor.setSoloSteepness (truncated);
        // Both processors now hold the same staged design; a solo selection shows it.
        for (auto* p : { &viaPage.processor, &direct.processor })
        {
            p->setBands ({ 1000.0 });
            p->setSolo ({ 1 });
            p->prepareToPlay (48000.0, 256);
        }
        juce::AudioBuffer<float> a (2, 256), c (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < 256; ++i)
        {
            a.setSample (0, i, (float) std::sin (0.05 * i));
            c.setSample (0, i, (float) std::sin (0.05 * i));
        }
        viaPage.processor.processBlock (a, midi);
        direct.processor.processBlock (c, midi);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (a.getSample (0, i), c.getSample (0, i)) << db;
    }
}

TEST (BridgeDispatch, FixCommandsUseTheirDefaultsAndChooseResonanceSlots)
{
    Bridge b;
    b.send (R"([{"type":"setFix","fix":"bellCut","on":true}])");
    auto fix = b.processor.getFixState();
    EXPECT_TRUE (fix.bellOn[0]);
    EXPECT_EQ (fix.bellFreq[0], 3500.0f);
    EXPECT_EQ (fix.bellGain[0], -2.0f);
    EXPECT_EQ (b.actions.events, juce::StringArray ({ "resetLevelMatch" }));

    b.send (R"([{"type":"setFix","fix":"comp","on":true,"params":{"ratio":null,"thrDb":-20}},{"type":"setFix","fix":"monoLow","on":true,"params":"no object"}])");
    fix = b.processor.getFixState();
    EXPECT_TRUE (fix.compOn);
    EXPECT_EQ (fix.monoLowFreq, 100.0f);

    struct SlotCase
    {
        const char* name;
        float slot0, slot1; // 0 = off
        int expectedSlot;
    };
    const SlotCase cases[] = {
        { "slot 0 busy elsewhere: the free slot 1", 400.0f, 0.0f, 1 },
        { "slot 1 within 1.5 Hz: updated", 400.0f, 1001.0f, 1 },
        { "both within 1.5 Hz: the first", 1000.2f, 1000.4f, 0 },
        { "both busy elsewhere: slot 0", 200.0f, 250.0f, 0 },
    };
    // Resonance cuts are clamped to 20..300 Hz; the choice compares with the
    // page's frequency, so use cases inside the range.
    for (const auto& c : cases)
    {
        Bridge r;
        const float scale = 0.25f; // 400 -> 100, 1000 -> 250
        if (c.slot0 > 0.0f)
            r.processor.setResoCut (0, true, c.slot0 * scale, 6.0f, 8.0f);
        if (c.slot1 > 0.0f)
            r.processor.setResoCut (1, true, c.slot1 * scale, 6.0f, 8.0f);
        r.send (juce::String (R"([{"type":"setFix","fix":"resoCut","on":true,"params":{"f":)") + juce::String (1000.0f * scale) + R"(,"depth":9}}])");
        const auto state = r.processor.getFixState();
        EXPECT_NEAR (state.resoDepthDb[(size_t) c.expectedSlot], 9.0f, 1e-3f) << c.name;
        EXPECT_EQ (state.resoFreq[(size_t) c.expectedSlot], 250.0f) << c.name;
    }

    b.actions.events.clear();
    b.send (R"([{"type":"setFix","fix":"nonsense","on":true}])");
    EXPECT_EQ (b.actions.events, juce::StringArray ({ "resetLevelMatch" })) << "an unknown fix still resets";
}

TEST (BridgeDispatch, EditorActionsAndSafeAddresses)
{
    Bridge b;
    b.send (R"json([{"type":"hostSpace"},{"type":"pickReference"},{"type":"openUrl","url":"https://example.org/help"},
               {"type":"openUrl","url":"file:///etc/passwd"},{"type":"openUrl","url":"javascript:alert(1)"},{"type":"openUrl","url":""},
               {"type":"openUrl","url":"HTTP://EXAMPLE.ORG"}])json");
    EXPECT_EQ (b.actions.events, juce::StringArray ({ "hostSpace", "pickReference", "open:https://example.org/help", "open:HTTP://EXAMPLE.ORG" }));
}

TEST (BridgeReply, TokenTrackAndAdoptRules)
{
    Bridge b;
    b.send ("[]", R"(,"token":"t1","title":"Song","artist":"Band","url":"","art":"a.jpg","canAdopt":true)");
    EXPECT_EQ (b.actions.events, juce::StringArray ({ "saveToken:t1", "track:Song|Band||a.jpg" }));
    EXPECT_EQ (b.session.authToken, "t1");
    EXPECT_TRUE (b.session.canAdopt);

    b.actions.events.clear();
    b.send ("[]", R"(,"token":"t1","title":"Song","artist":"Band","url":"","art":"other.jpg")");
    b.send ("[]", R"(,"token":"","title":"","artist":"Else")");
    EXPECT_TRUE (b.actions.events.isEmpty()) << "same token, a new cover alone, an empty title: nothing";
    EXPECT_EQ (b.session.authToken, "t1") << "an empty token never signs out";

    b.send (R"([{"type":"logout"}])", R"(,"token":"t2")");
    EXPECT_EQ (b.actions.events, juce::StringArray ({ "saveToken:", "saveToken:t2" })) << "commands run before the token is taken";

    b.session.adoptSent = true;
    b.session.canAdopt = false;
    b.send ("[]", R"(,"canAdopt":true)");
    EXPECT_FALSE (b.session.canAdopt) << "handed over once per editor";
}

TEST (BridgeReply, MalformedRepliesAndCommandsAreSkipped)
{
    Bridge b;
    for (const char* reply : { "", "   ", "not json", "[1,2]", "\"text\"", "{\"cmds\":5}", "{\"cmds\":[1,\"x\",null,[],{\"type\":7}]}",
                               "{\"cmds\":[{\"type\":\"unknown\"},{\"type\":\"analyzer\",\"on\":true}]}" })
        handleBridgeReply (reply, b.session, b.processor, b.actions);
    EXPECT_TRUE (b.actions.events.isEmpty());
    EXPECT_TRUE (b.processor.analyzerOn.load()) << "the command after an unknown one still runs";
}
