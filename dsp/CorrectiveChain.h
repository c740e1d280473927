#pragma once

#include "dsp/Biquad.h"
#include "dsp/BiquadLanes.h"
#include "dsp/SharedConstants.h"
#include "dsp/StagedSettings.h"

#include <array>
#include <atomic>
#include <mutex>

// The filter stages of the corrective chain, staged by the message thread and
// taken over whole by the audio thread.
struct FixConfig
{
    static constexpr int resoSlots = shared::resoSlots;
    static constexpr int bellSlots = shared::bellSlots;

    std::array<bool, resoSlots> resoOn {};
    std::array<BiquadCoeffs, resoSlots> resoCoeffs {};
    std::array<float, resoSlots> resoMix {};  // fraction of the band-pass subtracted
    std::array<float, resoSlots> resoFreq {}; // Hz
    std::array<float, resoSlots> resoQ {};

    std::array<bool, bellSlots> bellOn {};
    std::array<BiquadCoeffs, bellSlots> bellCoeffs {};
    std::array<float, bellSlots> bellFreq {}; // Hz
    std::array<float, bellSlots> bellGain {}; // dB
    std::array<float, bellSlots> bellQ {};

    bool monoLowOn = false;
    BiquadCoeffs monoLowCoeffs;
    float monoLowFreq = 0.0f; // Hz
};

// What the page is shown of the chain.
struct FixState
{
    std::array<bool, FixConfig::resoSlots> resoOn {};
    std::array<float, FixConfig::resoSlots> resoFreq {};
    std::array<float, FixConfig::resoSlots> resoDepthDb {};
    std::array<bool, FixConfig::bellSlots> bellOn {};
    std::array<float, FixConfig::bellSlots> bellFreq {};
    std::array<float, FixConfig::bellSlots> bellGain {};
    bool compOn = false;
    float grDb = 0.0f;
    bool trimOn = false;
    float trimDb = 0.0f;
    bool widthOn = false;
    float sideDb = 0.0f;
    bool balanceOn = false;
    float leftDb = 0.0f;
    float rightDb = 0.0f;
    bool monoLowOn = false;
    float monoLowFreq = 0.0f;
    bool any = false;
};

// The corrective chain on the project: resonance cuts, bells, a linked
// compressor, width with mono-low, balance, and trim with a boost limiter.
//
// The set operations and getFixState run on the message thread; prepare runs
// while no block is processed; process runs on the audio thread, takes staged
// filter settings over without waiting and never allocates.
class CorrectiveChain
{
public:
    void setResoCut (double sampleRate, int slot, bool on, float freq, float depthDb, float q);
    void setBellCut (double sampleRate, int slot, bool on, float freq, float gainDb, float q);
    void setComp (bool on, float thrDb, float ratio, float kneeDb, float makeupDb);
    void setTrim (bool on, float db);
    void setWidth (bool on, float sideDb);
    void setBalance (bool on, float leftDb, float rightDb);
    void setMonoLow (double sampleRate, bool on, float freq);
    FixState getFixState();

    void prepare (double sampleRate);

    // In place on numChannels channels of n samples.
    void process (float* const* channels, int numChannels, int n);

    // While rendering offline the chain does not run and reports no reduction.
    void reportBypassed() { grDb.store (0.0f); }

    float gainReductionDb() const { return grDb.load(); }
    bool anyStageOn() const { return fixAny.load(); }

private:
    void recomputeAny();
    void takeOverStagedConfig();
    void runResonanceCuts (float* left, float* right, int n);
    void runBells (float* left, float* right, int n);
    void runCompressor (float* left, float* right, int n);
    void runWidth (float* left, float* right, int n);
    void runBalance (float* left, float* right, int n);
    void runTrim (float* const* channels, int numChannels, int n);

    StagedSettings<FixConfig> staged;
    std::atomic<bool> fixAny { false };

    std::atomic<bool> compOn { false };
    std::atomic<float> compThrDb { -12.0f }, compRatio { 2.0f }, compKneeDb { 4.0f }, compMakeupDb { 0.0f };
    std::atomic<float> grDb { 0.0f };
    std::atomic<bool> trimOn { false };
    std::atomic<float> trimDb { 0.0f };
    std::atomic<bool> widthOn { false };
    std::atomic<float> sideDb { 0.0f };
    std::atomic<bool> balanceOn { false };
    std::atomic<float> leftDb { 0.0f }, rightDb { 0.0f };

    // Audio thread
    FixConfig live;
    float compRelease = 0.0f;
    float compGrDb = 0.0f;
    float outGain = 1.0f, sideGain = 1.0f, leftGain = 1.0f, rightGain = 1.0f;
    // Filter histories with left and right side by side (lanes 0 and 1).
    std::array<BiquadLaneState, FixConfig::resoSlots> resoStates {};
    std::array<BiquadLaneState, FixConfig::bellSlots> bellStates {};
    std::array<BiquadState, 2> sideHighPass {};
};
