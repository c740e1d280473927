#include "editor/BridgeReply.h"

#include "editor/LevelMatchLearner.h"
#include "editor/UntrustedJson.h"
#include "plugin/BrevantProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Page values arrive as JSON: a missing field reads as 0, false or "".
double number (const juce::var& object, const char* key)
{
    return (double) object.getProperty (key, {});
}

float floatOf (const juce::var& object, const char* key)
{
    return (float) number (object, key);
}

// Truncated toward zero, and kept inside the int range however wild the value.
int integerOf (double value)
{
    if (! std::isfinite (value))
        return 0;
    return (int) std::clamp (std::trunc (value), (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
}

bool flag (const juce::var& object, const char* key)
{
    return (bool) object.getProperty (key, {});
}

juce::String text (const juce::var& object, const char* key)
{
    return object.getProperty (key, {}).toString();
}

// A fix parameter, or its default when the key is missing or null.
double parameter (const juce::var& params, const char* key, double fallback)
{
    if (! params.isObject())
        return fallback;
    const auto value = params.getProperty (key, {});
    return value.isVoid() || value.isUndefined() ? fallback : (double) value;
}

template <typename Convert>
auto listOf (const juce::var& value, Convert convert)
{
    juce::Array<decltype (convert (juce::var()))> list;
    if (const auto* array = value.getArray())
        for (const auto& item : *array)
            list.add (convert (item));
    return list;
}

// Only web pages open in the browser: a file, script or custom-scheme address
// from the page is ignored.
bool isWebAddress (const juce::String& url)
{
    return url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://");
}

// The page names no resonance-cut slot: an active slot within 1.5 Hz of the
// frequency, else a free slot, else slot 0.
int resonanceSlotFor (BrevantProcessor& processor, float freq)
{
    const auto state = processor.getFixState();
    for (int slot = 0; slot < 2; ++slot)
        if (state.resoOn[(size_t) slot] && std::abs (state.resoFreq[(size_t) slot] - freq) < 1.5f)
            return slot;
    for (int slot = 0; slot < 2; ++slot)
        if (! state.resoOn[(size_t) slot])
            return slot;
    return 0;
}

void setFix (const juce::var& command, BrevantProcessor& processor, BridgeActions& actions)
{
    const auto fix = text (command, "fix");
    const bool on = flag (command, "on");
    const auto params = command.getProperty ("params", {});

    if (fix == "resoCut")
    {
        const double f = parameter (params, "f", shared::resoFreq.def);
        const double q = parameter (params, "q", shared::resoQ.def);
        const auto depth = (float) parameter (params, "depth", shared::resoDepth.def);
        processor.setResoCut (resonanceSlotFor (processor, (float) f), on, (float) f, depth, (float) q);
    }
    else if (fix == "bellCut")
    {
        const double q = parameter (params, "q", shared::bellQ.def);
        const auto gainDb = (float) parameter (params, "gainDb", shared::bellGain.def);
        const double f = parameter (params, "f", shared::bellFreq.def);
        const int slot = integerOf (parameter (params, "slot", 0.0));
        processor.setBellCut (slot, on, (float) f, gainDb, (float) q);
    }
    else if (fix == "comp")
    {
        const auto makeupDb = (float) parameter (params, "makeupDb", shared::compMakeup.def);
        const auto kneeDb = (float) parameter (params, "kneeDb", shared::compKnee.def);
        const auto ratio = (float) parameter (params, "ratio", shared::compRatio.def);
        const auto thrDb = (float) parameter (params, "thrDb", shared::compThreshold.def);
        processor.setComp (on, thrDb, ratio, kneeDb, makeupDb);
    }
    else if (fix == "trim")
        processor.setTrim (on, (float) parameter (params, "db", shared::trimGain.def));
    else if (fix == "width")
        processor.setWidth (on, (float) parameter (params, "sideDb", shared::widthSide.def));
    else if (fix == "balance")
    {
        const auto rightDb = (float) parameter (params, "rightDb", shared::balanceRight.def);
        const auto leftDb = (float) parameter (params, "leftDb", shared::balanceLeft.def);
        processor.setBalance (on, leftDb, rightDb);
    }
    else if (fix == "monoLow")
        processor.setMonoLow (on, (float) parameter (params, "f", shared::monoLowFreq.def));

    // Learning and the meters start afresh after any change of the chain.
    actions.resetLevelMatch();
    processor.resetMeters();
}
} // namespace

void dispatchCommands (const juce::var& cmds, BridgeSession& session, BrevantProcessor& processor, BridgeActions& actions)
{
    const auto* list = cmds.getArray();
    if (list == nullptr)
        return;

    for (const auto& command : *list)
    {
        if (! command.isObject())
            continue;

        const auto type = text (command, "type");
        if (type == "play")
        {
            const float gain = floatOf (command, "gain");
            const bool loop = flag (command, "loop");
            const double loopB = number (command, "loopB");
            const double loopA = number (command, "loopA");
            const double start = number (command, "start");
            processor.play (start, loopA, loopB, loop, gain);
        }
        else if (type == "stop")
            processor.stop();
        else if (type == "hostSpace")
            actions.sendSpaceToHost();
        else if (type == "logout")
        {
            session.authToken.clear();
            actions.saveToken ({});
        }
        else if (type == "setLoop")
        {
            const bool loop = flag (command, "loop");
            const double loopB = number (command, "loopB");
            const double loopA = number (command, "loopA");
            processor.setLoop (loopA, loopB, loop);
        }
        else if (type == "setGain")
            processor.setGain (floatOf (command, "gain"));
        else if (type == "setSyncToHost")
            processor.setSyncToHost (flag (command, "on"));
        else if (type == "dawState")
            processor.setDawState (text (command, "blob"));
        else if (type == "openUrl")
        {
            const auto url = text (command, "url");
            if (isWebAddress (url))
                actions.openInBrowser (juce::URL (url));
        }
        else if (type == "pickReference")
            actions.pickReference();
        else if (type == "setMonitor")
            processor.setMonitor (text (command, "source") == "project");
        else if (type == "setTilt")
            processor.setTilt (floatOf (command, "value"));
        else if (type == "setSoloSteepness")
            processor.setSoloSteepness (integerOf (number (command, "db")));
        else if (type == "analyzer")
            processor.setAnalyzer (flag (command, "on"));
        else if (type == "selectSlot")
        {
            const double slot = number (command, "slot");
            if (slot >= 0.0 && slot < ReferenceSlots::count)
                actions.selectSlot ((int) slot, flag (command, "keepPosition"));
        }
        else if (type == "armSlot")
        {
            const double slot = number (command, "slot");
            if (slot >= 0.0 && slot < ReferenceSlots::count)
                actions.armSlot ((int) slot, text (command, "title"), text (command, "artist"), text (command, "url"), text (command, "art"));
        }
        else if (type == "analysisDetail")
            processor.setAnalysisDetail (flag (command, "hires"), number (command, "ltasSeconds"), flag (command, "scope"));
        else if (type == "resetMeters")
            processor.resetMeters();
        else if (type == "setBands")
        {
            processor.setBands (listOf (command.getProperty ("freqs", {}), [] (const juce::var& v) { return (double) v; }));
            actions.resetLevelMatch();
        }
        else if (type == "setSolo")
        {
            processor.setSolo (listOf (command.getProperty ("bands", {}), [] (const juce::var& v) { return integerOf ((double) v); }));
            actions.resetLevelMatch();
        }
        else if (type == "setSoloCharacter")
        {
            const auto mode = text (command, "mode");
            processor.setSoloCharacter (mode == "punch" ? characterPunch : mode == "sustain" ? characterSustain : characterOff);
            actions.resetLevelMatch();
        }
        else if (type == "matchSolo")
        {
            const bool on = flag (command, "on");
            const int mode = ! on ? levelMatchOff : text (command, "scope") == "always" ? levelMatchAlways : levelMatchSoloOnly;
            const auto metricName = text (command, "metric");
            const int metric = metricName == "r128" ? levelMatchStandard : metricName == "lufs" ? levelMatchLufs : levelMatchRms;
            actions.setLevelMatchMode (mode, metric);
            actions.resetLevelMatch();
        }
        else if (type == "setFix")
            setFix (command, processor, actions);
    }
}

void handleBridgeReply (const juce::String& replyText, BridgeSession& session, BrevantProcessor& processor, BridgeActions& actions)
{
    if (! replyText.containsNonWhitespaceChars())
        return;

    const auto reply = parseUntrustedJson (replyText, JsonTop::objectOrArray);
    if (! reply.isObject())
        return;

    dispatchCommands (reply.getProperty ("cmds", {}), session, processor, actions);

    if (! session.adoptSent && flag (reply, "canAdopt"))
        session.canAdopt = true;

    // An empty token never signs out; only "logout" does.
    const auto token = text (reply, "token");
    if (token.isNotEmpty() && token != session.authToken)
    {
        session.authToken = token;
        actions.saveToken (token);
    }

    // A change of cover alone is not a new track.
    const auto title = text (reply, "title");
    if (title.isEmpty())
        return;
    const auto artist = text (reply, "artist");
    const auto url = text (reply, "url");
    const auto key = trackKey (title, artist, url);
    if (key != session.lastTrackKey)
    {
        session.lastTrackKey = key;
        actions.trackChanged (title, artist, url, text (reply, "art"));
    }
}
