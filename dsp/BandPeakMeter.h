#pragma once

#include "dsp/Biquad.h"
#include "dsp/BiquadLanes.h"
#include "dsp/SharedConstants.h"
#include "dsp/StagedSettings.h"

#include <array>
#include <atomic>
#include <mutex>

// Splits one source's mono signal into up to four bands at the page's
// crossover frequencies and holds a decaying peak per band.
//
// setBands() runs on the message thread and stages a new split; the audio
// thread takes it over at the start of a block without waiting. process(), setDecay() and reset() belong
// to the audio thread (or to prepare); liveCount and the peaks are atomics any
// thread may read.
struct BandPeakMeter
{
    static constexpr int maxBands = shared::maxBandSplits + 1;

    struct Band
    {
        bool hasHighPass = false;
        bool hasLowPass = false;
        BiquadCoeffs highPass;
        BiquadCoeffs lowPass;
    };

    // crossovers: sorted, positive band edges in Hz; only the first three are used.
    void setBands (double sampleRate, const double* crossovers, int numCrossovers);
    void process (const float* samples, int count);
    void setDecay (double sampleRate);
    void reset();

    int bandCount() const { return liveCount.load(); }
    float peakDb (int band) const;

    struct Split
    {
        std::array<Band, maxBands> bands {};
        int count = 1;
    };
    StagedSettings<Split> staged;

    std::array<Band, maxBands> liveBands {};
    std::atomic<int> liveCount { 1 };

    // The bands run side by side, one lane each: the high-pass pair, then the
    // low-pass pair.
    std::array<BiquadLaneState, 4> states {};
    std::array<std::atomic<float>, maxBands> peaks {}; // linear
    float decay = 0.0f;

private:
    void takeOverStagedBands();
};
