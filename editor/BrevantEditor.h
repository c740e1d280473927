#pragma once

#include "editor/BridgeReply.h"
#include "editor/LevelMatchLearner.h"
#include "editor/PageRetry.h"
#include "editor/WebView.h"
#include "tracks/ClipArming.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

struct ReferencePick;
#include <memory>

class BrevantProcessor;

// The plug-in window: the service's page in a web view above a thin native
// strip from which the current track's file is dragged onto a DAW track. The
// processor lives on while the window is closed; the editor only gathers its
// state for the page and applies what the page asks for, every 60 ms.
class BrevantEditor : public juce::AudioProcessorEditor,
                      public juce::Timer,
                      public BridgeSession, // authToken, lastTrackKey, canAdopt, adoptSent
                      private BridgeActions
{
public:
    explicit BrevantEditor (BrevantProcessor& processor);
    ~BrevantEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The bridge tick, every 60 ms.
    void timerCallback() override;

    // The page's reply to a tick: its commands, token and current track.
    void handleBridgeReply (const juce::String& replyText);

    // Level matching: learning restarts with neutral gains; one step per tick.
    void resetLevelMatch() override;
    void updateLevelMatch (const AnalysisSnapshot& snapshot, bool soloActive);
    LevelMatchLearner levelMatch;

    // Types Space into the host's main window, then gives focus back.
    void sendSpaceToHost() override;

    WebViewOptions makeWebViewOptions() const;

    // The service's page: its origin followed by "/?plugin=1".
    static juce::String pageUrl();

    // A navigation of the web view ended; a failed one of the service's page
    // shows why in the window, and the page is tried again later.
    void pageLoadFinished (const juce::String& url, bool loaded, const juce::String& error);

    // A track the page announced before this window opened is prepared again.
    void resumeCurrentTrack();

    // The page started another track: prepare its drag file, reference clip
    // and cover, each on a worker of its own.
    void onTrackChanged (const juce::String& title, const juce::String& artist, const juce::String& url, const juce::String& art);
    void prepareDragFile (const juce::String& title, const juce::String& artist, const juce::String& url);
    void fetchCover (const juce::String& art);
    void armReferenceClip (int slot, const juce::String& title, const juce::String& artist, const juce::String& url);
    void selectSlot (int slot, bool keepPosition) override;
    void armSlot (int slot, const juce::String& title, const juce::String& artist, const juce::String& url, const juce::String& art) override;

    // The file dialog's outcome for "pickReference" (none when cancelled); the
    // page hears of it once, after the file's length is measured.
    void referenceChosen (const juce::File& chosen);
    void notifyNativeReference (const ReferencePick& pick);

    // Stores the sign-in token of this window's service for every window of
    // this user; empty removes it.
    static void saveAuthToken (const juce::String& token);

    static constexpr juce::uint32 backgroundColour = 0xff211d18;
    static constexpr int stripHeight = 44;

    // The strip along the bottom edge: the current track's cover and status,
    // and the place the prepared file is dragged from.
    class DragStrip : public juce::Component
    {
    public:
        DragStrip (BrevantEditor& owner, const juce::String& prompt);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;

        static juce::String initialPrompt();
        static juce::String preparingPrompt (const juce::String& title);
        static juce::String readyText();
        static juce::String missingFilePrompt();
        static juce::String failedPrompt();

        BrevantEditor& owner;
        juce::Image cover;   // null when the track has none
        juce::String prompt; // shown while not ready
        bool ready = false;  // owner.dragFile exists and may be dragged
        bool hovered = false;
        bool dragging = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragStrip)
    };

    //==========================================================================
    // Editor state, used on the message thread only; armStage is atomic so
    // any thread may read it (arming results arrive on the message thread).
    BrevantProcessor& processor;
    std::unique_ptr<WebView> webView;
    DragStrip dragStrip;
    juce::File dragFile;
    juce::String dragTitle, dragArtist;
    int dragGeneration = 0;
    std::array<int, ReferenceSlots::count> clipGenerations {}; // per slot: the newest arming wins
    std::atomic<int> armStage { 0 };                           // the active slot's
    int diagTicks = 0, lastLoggedOverflow = 0;
    int coverGeneration = 0;
    int layoutTicks = 0;
    PageRetry pageRetry; // while the service's page cannot be loaded

private:

    void runBridgeTick();

    // The strip while a track is prepared, and once its drag file is (or is not) there.
    void showPreparing (const juce::String& title, const juce::String& artist);
    void offerDragFile (const juce::File& file, const juce::String& promptWithout);

    // Completions of the track jobs; a result of an older generation is dropped.
    void dragFileDone (int generation, const juce::File& file);
    void clipArmDone (int slot, int generation, ArmResult result);
    static void postArmResult (juce::Component::SafePointer<BrevantEditor> editor, int slot, int generation, ArmResult result);
    void setSlotStage (int slot, ArmStage stage);
    // The strip follows the active slot's track.
    void showActiveTrack();

    // What the page asks of the editor itself.
    void saveToken (const juce::String& token) override;
    void openInBrowser (const juce::URL& url) override;
    void pickReference() override;
    void setLevelMatchMode (int mode, int metric) override;
    void trackChanged (const juce::String& title, const juce::String& artist, const juce::String& url, const juce::String& art) override;

    // Re-applies the web view's bounds a few times while the window settles.
    void nudgeLayout();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrevantEditor)
};
