// Whatever text comes back from the page, the reply path neither crashes nor
// reads out of bounds (run under the sanitizers in CI): valid replies mutated
// at random, byte by byte and token by token.
#include "editor/BridgeReply.h"
#include "plugin/BrevantProcessor.h"
#include "plugin/SafeUtf8.h"
#include "tests/editor/IgnoringActions.h"

#include <gtest/gtest.h>

namespace
{
const char* const seeds[] = {
    R"({"cmds":[{"type":"play","start":1e308,"loopA":-1e308,"loopB":"x","loop":"true","gain":1e40}],"title":"T","artist":"A","url":"/u","art":"","token":"t","canAdopt":true,"bridgeErr":""})",
    R"({"cmds":[{"type":"setFix","fix":"resoCut","on":true,"params":{"f":-1e300,"q":null,"depth":"NaN"}},{"type":"setFix","fix":"bellCut","on":1,"params":{"slot":1e20}}]})",
    R"({"cmds":[{"type":"setBands","freqs":[1e308,-0,1e-320,"5",null,[1],{"a":1}]},{"type":"setSolo","bands":[-2147483649,2147483648,1e300]}]})",
    R"({"cmds":[{"type":"setSoloSteepness","db":-1e300},{"type":"matchSolo","on":true,"scope":{"x":[]},"metric":7},{"type":"openUrl","url":"javascript:1"}]})",
    R"({"cmds":[{"type":"dawState","blob":"\u0000\ud800\udc00"},{"type":"setTilt","value":-Infinity},{"type":"setMonitor","source":[]}],"title":"\n"})",
};

const char* const fragments[] = { "{", "}", "[", "]", ",", ":", "\"", "\\", "null", "true", "1e309", "-0", "\"type\"", "\"play\"",
                                  "\"cmds\"", "\\u", "\\ud800", "[[[[[[[[[[", "{\"type\":\"setFix\"}", "\xff", "\xc3", "0x10" };
} // namespace

TEST (BridgeReplyRobustness, MutatedRepliesNeverBreakTheEditor)
{
    BrevantProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    BridgeSession session;
    IgnoringActions actions;
    juce::Random random (20261213);

    for (int round = 0; round < 20000; ++round)
    {
        std::string text = seeds[round % (int) std::size (seeds)];
        const int edits = 1 + random.nextInt (8);
        for (int e = 0; e < edits && ! text.empty(); ++e)
        {
            const auto at = (size_t) random.nextInt ((int) text.size());
            switch (random.nextInt (4))
            {
                case 0: text[at] = (char) random.nextInt (256); break;
                case 1: text.erase (at, (size_t) random.nextInt (8)); break;
                case 2: text.insert (at, fragments[random.nextInt ((int) std::size (fragments))]); break;
                default: text.resize (at); break;
            }
        }
        // Bytes reach the reply path as the web view layer hands them over.
        handleBridgeReply (stringFromUntrustedUtf8 (text.data(), text.size()), session, processor, actions);
    }

    // Nesting a million deep is refused before the recursive parser sees it;
    // brackets inside strings do not count, and ordinary depth still works.
    std::string deep (1000000, '[');
    handleBridgeReply (juce::String ("{\"cmds\":") + deep.c_str(), session, processor, actions);
    processor.setMonitor (false);
    handleBridgeReply (R"({"cmds":[{"type":"setMonitor","source":"project"}],"x":[[[[[[[[[[1]]]]]]]]]],"t":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})",
                       session, processor, actions);
    EXPECT_TRUE (processor.monitorProject.load());

    EXPECT_EQ (actions.opened, 0) << "no mutation may smuggle a non-web address through";
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi); // still processes
}
