#pragma once

#include <juce_core/juce_core.h>

class BrevantProcessor;

// What the editor does for the page beyond calling the processor.
class BridgeActions
{
public:
    virtual ~BridgeActions() = default;

    virtual void saveToken (const juce::String& token) = 0;     // empty: remove the stored token
    virtual void openInBrowser (const juce::URL& url) = 0;     // only ever an http or https address
    virtual void pickReference() = 0;
    virtual void sendSpaceToHost() = 0;
    virtual void setLevelMatchMode (int mode, int metric) = 0;
    virtual void resetLevelMatch() = 0;
    virtual void trackChanged (const juce::String& title, const juce::String& artist, const juce::String& url,
                               const juce::String& art) = 0;
    // Reference slots: make another one active; arm a track into one in the
    // background (the active one: as a track change).
    virtual void selectSlot (int slot, bool keepPosition) = 0;
    virtual void armSlot (int slot, const juce::String& title, const juce::String& artist, const juce::String& url,
                          const juce::String& art) = 0;
};

// The editor's side of the conversation with the page.
struct BridgeSession
{
    juce::String authToken;
    juce::String lastTrackKey;
    bool canAdopt = false;  // the next tick hands the saved state to the page
    bool adoptSent = false; // it was handed over once in this editor's life
};

// What identifies the page's current track: a change of it starts preparing
// the track anew; a change of cover alone does not.
inline juce::String trackKey (const juce::String& title, const juce::String& artist, const juce::String& url)
{
    return title + "\n" + artist + "\n" + url;
}

// Parses one drained reply: runs its commands, then takes its token and its
// current track. Text that is not a JSON object is ignored.
void handleBridgeReply (const juce::String& replyText, BridgeSession& session, BrevantProcessor& processor, BridgeActions& actions);

// Runs the page's commands in order; anything that is not a known command is skipped.
void dispatchCommands (const juce::var& cmds, BridgeSession& session, BrevantProcessor& processor, BridgeActions& actions);
