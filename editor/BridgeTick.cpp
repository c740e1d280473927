// The editor's half of the bridge: every 60 ms it gathers the processor's
// state into one script for the page, and applies the page's reply.

#include "editor/BrevantEditor.h"

#include "editor/TickScript.h"
#include "editor/UserFiles.h"
#include "plugin/BrevantProcessor.h"
#include "tracks/ReferenceClip.h"

namespace
{
constexpr int ticksBetweenGateLines = 84; // about 5 s
}

void BrevantEditor::runBridgeTick()
{
    const auto status = processor.readStatus();
    TickState state;
    state.playing = status.playing;
    state.referenceLength = status.referenceLength;
    state.maxBlockSeen = status.maxBlockSeen;
    state.blockCapacity = status.blockCapacity;
    state.overflowCount = status.overflowCount;
    state.armStage = armStage.load();
    state.playheadSeconds = status.playheadSeconds;
    state.bypassed = status.bypassed;
    state.hostGrid = status.hostGrid;
    state.authToken = authToken;
    const auto& slots = processor.slots;
    state.activeSlot = slots.active;
    for (int i = 0; i < ReferenceSlots::count; ++i)
    {
        const auto& slot = slots[i];
        state.slots[(size_t) i] = { slot.armStage, slot.clip != nullptr ? slot.clip->buffer.getNumSamples() : 0, slot.evicted };
    }
    state.slotsMiB = (double) slots.bytesHeld() / (1024.0 * 1024.0);
    state.slotsCeilingMiB = (double) slots.ceilingBytes / (1024.0 * 1024.0);

    if (++diagTicks >= ticksBetweenGateLines)
    {
        diagTicks = 0;
        if (state.playing || state.overflowCount != lastLoggedOverflow)
        {
            lastLoggedOverflow = state.overflowCount;
            appendNativeLog (buildGateLogLine (state));
        }
    }

    // Analysis and the chain's state only while the page has the analyser on;
    // learning takes one step from the snapshot the page is shown.
    state.hasAnalysis = processor.getAnalysis (state.analysis);
    if (state.hasAnalysis)
    {
        state.fix = processor.getFixState();
        updateLevelMatch (state.analysis, status.soloActive);
    }

    state.levelMatch = { levelMatch.mode,    levelMatch.eligible (status.soloActive), levelMatch.learned,   levelMatch.haveSound,
                         levelMatch.progress(), levelMatch.refTrimDb,            levelMatch.projTrimDb };

    if (canAdopt && ! adoptSent)
    {
        state.adoptDawState = true;
        state.dawState = processor.getDawState();
        adoptSent = true;
        canAdopt = false;
    }

    webView->evaluateJavascript (buildTickScript (state), [editor = juce::Component::SafePointer<BrevantEditor> (this)] (const WebView::Result& result) {
        if (editor != nullptr && result.succeeded)
            editor->handleBridgeReply (result.value.toString());
    });
}

void BrevantEditor::handleBridgeReply (const juce::String& replyText)
{
    ::handleBridgeReply (replyText, *this, processor, *this);
}

//==============================================================================
void BrevantEditor::resetLevelMatch()
{
    const auto gains = levelMatch.reset();
    processor.setLevelMatchGains (gains.refGain, gains.projGain, gains.enabled, gains.soloOnly);
    if (levelMatch.mode != levelMatchOff)
        processor.resetMeters();
}

void BrevantEditor::updateLevelMatch (const AnalysisSnapshot& snapshot, bool soloActive)
{
    LevelMatchGains gains;
    if (levelMatch.update (snapshot, soloActive, gains))
        processor.setLevelMatchGains (gains.refGain, gains.projGain, gains.enabled, gains.soloOnly);
}

void BrevantEditor::setLevelMatchMode (int mode, int metric)
{
    levelMatch.mode = mode;
    levelMatch.metric = metric;
}

//==============================================================================
void BrevantEditor::saveToken (const juce::String& token)
{
    saveAuthToken (token);
}

void BrevantEditor::openInBrowser (const juce::URL& url)
{
    url.launchInDefaultBrowser();
}
