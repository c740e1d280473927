#pragma once

#include "dsp/AnalysisSnapshot.h"
#include "dsp/CorrectiveChain.h"
#include "plugin/HostGrid.h"

#include <juce_core/juce_core.h>

// Everything one tick pushes to the page, gathered by the editor.
struct TickState
{
    int referenceLength = -1, maxBlockSeen = 0, blockCapacity = 0, overflowCount = 0, armStage = 0;
    juce::String authToken;
    bool playing = false;
    double playheadSeconds = 0.0;
    HostGrid hostGrid;

    bool hasAnalysis = false; // the analyser is on: analysis and fix state are pushed
    AnalysisSnapshot analysis;
    FixState fix;

    struct LevelMatch
    {
        int mode = 0;
        bool eligible = false, learned = false, haveSound = false;
        float progress = 0.0f, refTrimDb = 0.0f, projTrimDb = 0.0f;
    } levelMatch;

    // The reference slots: each one's arming stage (as ArmStage), clip length
    // in samples (0: none), and whether it was unloaded to make room.
    struct Slot
    {
        int stage = 0, length = 0;
        bool evicted = false;
    };
    std::array<Slot, shared::referenceSlots> slots {};
    int activeSlot = 0;
    double slotsMiB = 0.0, slotsCeilingMiB = 3072.0; // memory the clips hold, and its ceiling

    bool bypassed = false;

    bool adoptDawState = false; // hand the saved state to the page this tick
    juce::String dawState;
};

// The tick script: one self-invoking function that pushes the state into the
// page's BV_ globals and functions, then drains the page's command queue and
// returns it with the current track, token and adopt flag as JSON text.
juce::String buildTickScript (const TickState& state);

// The diagnostic line logged every 84 ticks.
juce::String buildGateLogLine (const TickState& state);
