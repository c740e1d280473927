#pragma once

#include "dsp/AnalysisSnapshot.h"
#include "dsp/CorrectiveChain.h"
#include "dsp/Crossfade.h"
#include "plugin/AnalysisMeters.h"
#include "plugin/HostGrid.h"
#include "plugin/LevelMatchGain.h"
#include "plugin/ListeningAids.h"
#include "plugin/ProcessorStatus.h"
#include "plugin/ReferencePlayer.h"
#include "plugin/ReferenceSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// The plug-in's audio processor: one per plug-in instance. It owns every
// audio-side object, keeps the page's saved state as an opaque text blob and
// declares no parameters; all control arrives as calls on the message thread.
class BrevantProcessor : public juce::AudioProcessor
{
public:
    using Clip = ReferenceClip; // a decoded reference track (tracks/ReferenceClip.h)
    using ClipPtr = juce::ReferenceCountedObjectPtr<Clip>;

    BrevantProcessor();
    ~BrevantProcessor() override;

    //==========================================================================
    // Framework callbacks
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    // Operations the editor calls on the message thread

    // Reference transport
    void play (double start, double newLoopA, double newLoopB, bool shouldLoop, float newGain);
    void stop();
    void setLoop (double newLoopA, double newLoopB, bool shouldLoop);
    void setGain (float newGain);
    void setSyncToHost (bool on);
    void setEditorOpen (bool open);
    void setReferenceClip (ClipPtr clip);
    // As setReferenceClip, handing the previous clip back so the caller can
    // release it where freeing a few hundred megabytes does no harm. The clip
    // goes into the active slot.
    ClipPtr exchangeReferenceClip (ClipPtr clip);

    // Reference slots: up to eight armed references, one active. Switching
    // is instant, crossfaded while playing; each slot keeps its region,
    // gain and position (keepPosition: the new slot starts as far into its
    // region as the old one was). The slot's track becomes the current one.
    ReferenceSlots slots;
    void selectSlot (int slot, bool keepPosition);
    // Puts an armed clip into a slot, under the memory ceiling: false (and
    // nothing changed) when it cannot fit. Clips that leave (the slot's old
    // one, those unloaded to make room, one fading out) are moved into
    // released, to be freed where that does no harm.
    bool installSlotClip (int slot, ClipPtr clip, std::vector<ClipPtr>& released);
    bool hasReferenceClip() const;
    double getPlayheadSeconds() const;

    // The track the page announced last; read by a newly opened editor.
    void setTrackInfo (const juce::String& title, const juce::String& artist);
    juce::String trackTitle, trackArtist, trackUrl;

    HostGrid getHostGrid() const;
    // Message thread. Where the application around the plug-in has a
    // transport of its own (the standalone application), Space from the page
    // starts and stops it instead of going to a host window.
    std::function<void()> ownTransportToggle;
    // Message thread: everything the editor shows each tick, in one read.
    ProcessorStatus readStatus() const;

    void setMonitor (bool project);
    void setAnalyzer (bool on);
    // The page's detailed views: high-resolution spectra with long-term
    // averages (over averageSeconds, 0 since the last reset), vectorscope points.
    void setAnalysisDetail (bool hiRes, double averageSeconds, bool scope);

    // Analysis: false (snapshot untouched) while the analyser is off.
    bool getAnalysis (AnalysisSnapshot& snapshot);
    // Clears every meter's levels before the next analysed block is published.
    void resetMeters();
    // Crossover frequencies of the page's bands (Hz); values not above 0 are dropped.
    void setBands (const juce::Array<double>& freqs);

    // Listening aids on what is heard
    void setSolo (const juce::Array<int>& bands);
    void setSoloSteepness (int db);
    void setSoloCharacter (int mode);
    void setTilt (float value);

    // Level matching: the learned gains (0..1) and when they apply.
    void setLevelMatchGains (float refGain, float projGain, bool enabled, bool soloOnly);

    // Corrective chain on the project
    void setResoCut (int slot, bool on, float freq, float depthDb, float q);
    void setBellCut (int slot, bool on, float freq, float gainDb, float q);
    void setComp (bool on, float thrDb, float ratio, float kneeDb, float makeupDb);
    void setTrim (bool on, float db);
    void setWidth (bool on, float sideDb);
    void setBalance (bool on, float leftDb, float rightDb);
    void setMonoLow (bool on, float freq);
    FixState getFixState();
    void setDawState (const juce::String& blob);
    juce::String getDawState() const;

    //==========================================================================
    // The instance that last received play; only it keeps playing its reference.
    static std::atomic<BrevantProcessor*> currentProcessor;

    // Host and block bookkeeping
    std::atomic<double> sampleRate { 44100.0 }; // set by prepareToPlay, read by the page's setters too
    int32_t blockCapacity = 0;                         // audio thread and prepare
    std::atomic<int32_t> publishedBlockCapacity { 0 }; // the editor's copy, "cap"
    std::atomic<int32_t> maxBlockSeen { 0 };           // "maxBlock"
    std::atomic<int32_t> overflowCount { 0 };          // "overflow"
    std::atomic<bool> bypassed { false };
    std::atomic<bool> editorOpen { false };

    // Monitoring and analysis
    std::atomic<bool> monitorProject { false };
    std::atomic<bool> analyzerOn { false };
    std::atomic<bool> analysisFresh { false };
    std::atomic<bool> referenceAudible { false };

    // Reference player: its transport under the names the editor and the page's
    // commands use.
    ReferencePlayer player;
    std::atomic<int32_t>& referenceLength = player.referenceLength; // "clipLen": -1 before the first install
    std::atomic<bool>& playing = player.playing;
    std::atomic<bool>& loop = player.loop;
    std::atomic<float>& gain = player.gain;
    std::atomic<double>& loopA = player.loopA;
    std::atomic<double>& loopB = player.loopB;                      // seconds
    std::atomic<double>& position = player.position;                // samples at sampleRate
    std::atomic<bool>& seekPending = player.seekPending;
    std::atomic<double>& seekTarget = player.seekTarget;            // seconds
    std::atomic<bool>& syncToHost = player.syncToHost;
    std::atomic<bool>& suppressSyncEdge = player.suppressSyncEdge;

    // Host transport as seen by the last processed block
    std::atomic<bool> hostValid { false };
    std::atomic<double> hostBpm { 0.0 };
    std::atomic<int32_t> hostNumerator { 4 }, hostDenominator { 4 };
    std::atomic<double> hostPpq { 0.0 };
    std::atomic<bool> hostPlaying { false };

    // Level-match gain stage
    LevelMatchGain levelMatch;
    std::atomic<float>& lmReferenceGain = levelMatch.referenceGain;
    std::atomic<float>& lmProjectGain = levelMatch.projectGain;
    std::atomic<bool>& lmEnabled = levelMatch.enabled;
    std::atomic<bool>& lmSoloOnly = levelMatch.soloOnly;

    // The listening aids (solo band, character, tilt) and the two of their
    // values the editor and the page's commands read.
    ListeningAids aids;
    std::atomic<bool>& soloActive = aids.soloActive;           // a valid band is soloed (live)
    std::atomic<int>& characterStaged = aids.characterStaged;

    // A new random value per instance, never saved; names the web view profile.
    const juce::Uuid instanceId;

private:
    // Per-block values shared by the stages of one processBlock call.
    struct BlockContext
    {
        juce::AudioBuffer<float>& buffer;
        int ins = 0;
        int outs = 0;
        int n = 0;
        bool fits = false;    // n <= blockCapacity: the render and mono buffers hold the block
        bool analyse = false;
        bool rendered = false;
        bool solo = false;    // the live solo band is active this block
        ListeningAids::Block aided; // what the listening aids work on, once both are taken over
    };

    // Stages of processBlock, in the order they run.
    void takeHostSnapshot();
    void runTransportRules();
    BlockContext beginBlock (juce::AudioBuffer<float>& buffer);
    void takeOverSolo (BlockContext& block);
    void takeOverCharacter (BlockContext& block);
    void runCorrectiveChain (const BlockContext& block);
    void captureProjectAnalysis (const BlockContext& block);
    void renderReference (BlockContext& block);
    void silenceUnrenderedReference (const BlockContext& block);
    void clearOutputsWithoutInput (const BlockContext& block);
    void switchSource (const BlockContext& block);
    void applySoloBand (const BlockContext& block);
    void applyCharacter (const BlockContext& block);
    void applyLevelMatch (const BlockContext& block);
    void applyTilt (const BlockContext& block);
    void measureReferenceStereo (const BlockContext& block);
    void detectHits (const BlockContext& block);
    void measureBandPeaks (const BlockContext& block);
    void copyHeardMonos (const BlockContext& block);
    void useHeardMonos (const BlockContext& block);
    ListeningAids::Block aidsBlock (const BlockContext& block) const;
    void measureLoudness (const BlockContext& block);
    void publishAnalysis (const BlockContext& block);

    // Analysis stage at the start of an analysed block.
    void measureProjectStereo (const BlockContext& block);

    void rebuildBandSplits(); // caller holds soloLock

    // Fades that keep changes from clicking (audio thread; sized by prepare).
    void prepareFades();
    void processWithBypassFade (juce::AudioBuffer<float>& buffer, bool bypassNow);
    void runStages (juce::AudioBuffer<float>& buffer);
    static constexpr double fadeSeconds = 0.010;
    Crossfade sourceFade;        // project and reference: unrelated, equal power
    bool referenceHeard = false; // the source the output is on or moving to
    bool sourceStarted = false;  // a block was output since prepare: there is something to fade from
    Crossfade bypassFade;        // processed and dry: the same signal, equal gain
    bool bypassHeard = false;
    bool calledSincePrepare = false; // the first callback after prepare has nothing to fade from
    juce::AudioBuffer<float> dryCopy;  // the input, while bypass fades

    void stopIfNotCurrent();

    // Monitoring and analysis buffers, sized by prepareToPlay
    juce::AudioBuffer<float> referenceRender;
    std::vector<float> projectMono;
    std::vector<float> referenceMono;

    // Meters of both sources, fed on the audio thread; read on the message thread.
    AnalysisMeters meters;

    // The page's band list, shared by the band-peak meters and the solo band,
    // under soloLock (message thread, and prepare). Lock order: soloLock, then
    // a staged setting's own lock.
    juce::CriticalSection soloLock;
    juce::Array<double> bandFreqs;
    juce::Array<int> soloBands;  // as the page sent them
    void remakeSoloDesign();     // caller holds soloLock

    CorrectiveChain fixChain;

    // Page state
    juce::CriticalSection stateLock;
    juce::MemoryBlock dawState; // the bytes the host stores, under stateLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrevantProcessor)
};
