/*
 * Applies the corrective stage in place to a stereo or mono block, in this order: resonance cuts,
 * bell cuts, a compressor, width with optional low-end mono, balance, and a trim held under a
 * ceiling. Setters put the filter designs and their on flags into a staged FixConfig and the
 * scalar settings into atomics. Each setter ends with recomputeAny, so process can skip all work
 * when nothing is on. process first takes over the staged config, which zeroes the filter history,
 * and then runs each stage. getFixState reads the same data back, including the compressor's last
 * reported gain reduction.
 */
#include "dsp/CorrectiveChain.h"

#include "dsp/GainRamp.h"
#include "dsp/SharedConstants.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float butterworthQ = 0.70710678f;
constexpr float limiterCeiling = 0.9772f; // -0.2 dBFS

bool validSlot (int slot, int count) { return slot >= 0 && slot < count; }
} // namespace

//==============================================================================
void CorrectiveChain::setResoCut (double sampleRate, int slot, bool on, float freq, float depthDb, float q)
{
    // An out-of-range slot is ignored: nothing is staged and fixAny stays as it was.
    if (! validSlot (slot, FixConfig::resoSlots))
        return;

    // Values are clamped before they are staged, so the stored settings and the design built from
    // them agree.
    freq = shared::resoFreq.clamp (freq);
    depthDb = shared::resoDepth.clamp (depthDb);
    q = shared::resoQ.clamp (q);
    staged.stage ([&] (FixConfig& config)
    {
        config.resoOn[(size_t) slot] = on;
        // Turning a slot off keeps its last design and settings, so getFixState still reports its
        // frequency.
        if (on)
        {
            config.resoCoeffs[(size_t) slot] = makeBandPass (sampleRate, freq, q);
            config.resoFreq[(size_t) slot] = freq;
            config.resoQ[(size_t) slot] = q;
            // The depth in dB becomes the fraction of the band-pass to subtract. A 6 dB depth
            // gives 1 - 10^(-0.3), about 0.499, so the centre drops to about half.
            config.resoMix[(size_t) slot] = 1.0f - std::pow (10.0f, -depthDb / 20.0f);
        }
    });
    recomputeAny();
}

void CorrectiveChain::setBellCut (double sampleRate, int slot, bool on, float freq, float gainDb, float q)
{
    if (! validSlot (slot, FixConfig::bellSlots))
        return;

    freq = shared::bellFreq.clamp (freq);
    gainDb = std::clamp (gainDb, shared::bellGain.min, shared::bellGainMax (slot));
    q = shared::bellQ.clamp (q);
    staged.stage ([&] (FixConfig& config)
    {
        config.bellOn[(size_t) slot] = on;
        if (on)
        {
            config.bellCoeffs[(size_t) slot] = makePeak (sampleRate, freq, gainDb, q);
            config.bellFreq[(size_t) slot] = freq;
            config.bellGain[(size_t) slot] = gainDb;
            config.bellQ[(size_t) slot] = q;
        }
    });
    recomputeAny();
}

void CorrectiveChain::setComp (bool on, float thrDb, float ratio, float kneeDb, float makeupDb)
{
    // Each exchange serves only as a store; the old value is discarded.
    compThrDb.exchange (shared::compThreshold.clamp (thrDb));
    compRatio.exchange (shared::compRatio.clamp (ratio));
    compKneeDb.exchange (shared::compKnee.clamp (kneeDb));
    compMakeupDb.exchange (shared::compMakeup.clamp (makeupDb));
    compOn.exchange (on);
    recomputeAny();
}

void CorrectiveChain::setTrim (bool on, float db)
{
    trimDb.exchange (shared::trimGain.clamp (db));
    trimOn.exchange (on);
    recomputeAny();
}

void CorrectiveChain::setWidth (bool on, float db)
{
    sideDb.exchange (shared::widthSide.clamp (db));
    widthOn.exchange (on);
    recomputeAny();
}

void CorrectiveChain::setBalance (bool on, float left, float right)
{
    leftDb.exchange (shared::balanceLeft.clamp (left));
    rightDb.exchange (shared::balanceRight.clamp (right));
    balanceOn.exchange (on);
    recomputeAny();
}

void CorrectiveChain::setMonoLow (double sampleRate, bool on, float freq)
{
    freq = shared::monoLowFreq.clamp (freq);
    staged.stage ([&] (FixConfig& config)
    {
        config.monoLowOn = on;
        if (on)
        {
            config.monoLowCoeffs = makeHighPass (sampleRate, freq, butterworthQ);
            config.monoLowFreq = freq;
        }
    });
    recomputeAny();
}

void CorrectiveChain::recomputeAny()
{
    // The atomic flags are checked first, and the staged config is copied and scanned only when
    // none of them is on.
    bool any = compOn.load() || trimOn.load() || widthOn.load() || balanceOn.load();
    if (! any)
    {
        const auto config = staged.read();
        any = config.monoLowOn
              || std::any_of (config.resoOn.begin(), config.resoOn.end(), [] (bool on) { return on; })
              || std::any_of (config.bellOn.begin(), config.bellOn.end(), [] (bool on) { return on; });
    }
    fixAny.store (any);
}

FixState CorrectiveChain::getFixState()
{
    FixState state;
    const auto config = staged.read();
    for (size_t i = 0; i < FixConfig::resoSlots; ++i)
    {
        state.resoOn[i] = config.resoOn[i];
        state.resoFreq[i] = config.resoFreq[i];
        const float mix = config.resoMix[i];
        // This inverts the depth-to-mix mapping: a mix of 0.499 reads back as about 6 dB, and mix
        // 0 reads 0 dB. The 1e-6 floor caps the reading at 120 dB when mix reaches 1.
        state.resoDepthDb[i] = mix > 0.0f ? -20.0f * std::log10 (std::max (1.0f - mix, 1e-6f)) : 0.0f;
    }
    state.bellOn = config.bellOn;
    state.bellFreq = config.bellFreq;
    state.bellGain = config.bellGain;
    state.monoLowOn = config.monoLowOn;
    state.monoLowFreq = config.monoLowFreq;
    state.compOn = compOn.load();
    state.grDb = grDb.load();
    state.trimOn = trimOn.load();
    state.trimDb = trimDb.load();
    state.widthOn = widthOn.load();
    state.sideDb = sideDb.load();
    state.balanceOn = balanceOn.load();
    state.leftDb = leftDb.load();
    state.rightDb = rightDb.load();
    state.any = fixAny.load();
    return state;
}

void CorrectiveChain::prepare (double sampleRate)
{
    // Runtime gains and the compressor's reduction restart at unity and zero, so the first block
    // after prepare ramps from unity.
    compRelease = (float) timeCoeff (sampleRate, 150.0);
    compGrDb = 0.0f;
    outGain = sideGain = leftGain = rightGain = 1.0f;

    // Every design again from the stored settings, at this rate.
    staged.stage ([sampleRate] (FixConfig& config)
    {
        // Only slots that are on and have a stored frequency are redesigned; any other slot keeps
        // its design as it was.
        for (size_t i = 0; i < FixConfig::resoSlots; ++i)
            if (config.resoOn[i] && config.resoFreq[i] > 0.0f)
                config.resoCoeffs[i] = makeBandPass (sampleRate, config.resoFreq[i], config.resoQ[i]);
        for (size_t i = 0; i < FixConfig::bellSlots; ++i)
            if (config.bellOn[i] && config.bellFreq[i] > 0.0f)
                config.bellCoeffs[i] = makePeak (sampleRate, config.bellFreq[i], config.bellGain[i], config.bellQ[i]);
        if (config.monoLowOn && config.monoLowFreq > 0.0f)
            config.monoLowCoeffs = makeHighPass (sampleRate, config.monoLowFreq, butterworthQ);
    });
}

//==============================================================================
void CorrectiveChain::takeOverStagedConfig()
{
    // When the lock is busy the live config serves this block; retried next block.
    staged.takeOver ([this] (const FixConfig& config)
    {
        // Every filter history, the side high-pass included, starts from zero with the new config,
        // whether or not a slot's design changed.
        live = config;
        resoStates = {};
        bellStates = {};
        sideHighPass = {};
    });
}

void CorrectiveChain::process (float* const* channels, int numChannels, int n)
{
    takeOverStagedConfig();

    // With nothing on or no channels, the block is left untouched and the reading is zero. The
    // takeover above still runs, so new settings are picked up.
    if (! fixAny.load() || numChannels <= 0)
    {
        grDb.store (0.0f);
        return;
    }

    float* left = channels[0];
    float* right = numChannels > 1 ? channels[1] : nullptr; // null: the chain runs mono

    runResonanceCuts (left, right, n);
    runBells (left, right, n);
    runCompressor (left, right, n);
    // Width and balance need both channels, so they are skipped in mono.
    if (right != nullptr)
    {
        runWidth (left, right, n);
        runBalance (left, right, n);
    }
    // Trim covers every channel, including any beyond the first two.
    runTrim (channels, numChannels, n);
}

void CorrectiveChain::runResonanceCuts (float* left, float* right, int n)
{
    std::array<BiquadLaneCoeffs, FixConfig::resoSlots> coeffs;
    std::array<Lanes4, FixConfig::resoSlots> mix;
    std::array<BiquadLaneState, FixConfig::resoSlots> states;
    // Active slots are packed to the front so the per-sample loop visits only those that are on.
    // slotOf maps each one back to its slot so its history can be saved.
    std::array<size_t, FixConfig::resoSlots> slotOf {};
    int active = 0;
    for (size_t slot = 0; slot < FixConfig::resoSlots; ++slot)
        if (live.resoOn[slot])
        {
            coeffs[(size_t) active] = laneCoeffs (live.resoCoeffs[slot]);
            mix[(size_t) active] = Lanes4::splat (live.resoMix[slot]);
            states[(size_t) active] = resoStates[slot];
            slotOf[(size_t) active++] = slot;
        }
    if (active == 0)
        return;

    // Both channels side by side, every cut in turn on each sample. The
    // band-pass has unity gain and zero phase at its centre, so subtracting a
    // fraction of it notches exactly that much there.
    for (int i = 0; i < n; ++i)
    {
        Lanes4 x = stereoFrame (left, right, i);
        for (size_t k = 0; k < (size_t) active; ++k)
            x = x - mix[k] * processBiquadLanes (states[k], coeffs[k], x);
        storeStereoFrame (x, left, right, i);
    }

    // Only lane 0, plus lane 1 when right exists, saves its new history. Lanes that ran on zeros
    // keep the stored history.
    const Lanes4 used = Lanes4::mask (true, right != nullptr, false, false);
    for (size_t k = 0; k < (size_t) active; ++k)
        resoStates[slotOf[k]] = selectLanes (used, states[k], resoStates[slotOf[k]]);
}

void CorrectiveChain::runBells (float* left, float* right, int n)
{
    std::array<BiquadLaneCoeffs, FixConfig::bellSlots> coeffs;
    std::array<BiquadLaneState, FixConfig::bellSlots> states;
    std::array<size_t, FixConfig::bellSlots> slotOf {};
    int active = 0;
    for (size_t slot = 0; slot < FixConfig::bellSlots; ++slot)
        if (live.bellOn[slot])
        {
            coeffs[(size_t) active] = laneCoeffs (live.bellCoeffs[slot]);
            states[(size_t) active] = bellStates[slot];
            slotOf[(size_t) active++] = slot;
        }
    if (active == 0)
        return;

    // Both channels side by side, every bell in turn on each sample: the
    // bells' feedback loops overlap rather than wait for one another.
    for (int i = 0; i < n; ++i)
    {
        Lanes4 x = stereoFrame (left, right, i);
        for (size_t k = 0; k < (size_t) active; ++k)
            x = processBiquadLanes (states[k], coeffs[k], x);
        storeStereoFrame (x, left, right, i);
    }

    const Lanes4 used = Lanes4::mask (true, right != nullptr, false, false);
    for (size_t k = 0; k < (size_t) active; ++k)
        bellStates[slotOf[k]] = selectLanes (used, states[k], bellStates[slotOf[k]]);
}

void CorrectiveChain::runCompressor (float* left, float* right, int n)
{
    if (! compOn.load())
    {
        grDb.store (0.0f);
        return;
    }

    const float thr = compThrDb.load();
    const float ratio = compRatio.load();
    const float knee = compKneeDb.load();
    const float makeup = dbToGain (compMakeupDb.load());
    // A ratio of 4 gives a slope of 0.75, so 8 dB over the threshold yields 6 dB of reduction. A
    // ratio below 1 acts as 1 and reduces nothing.
    const float slope = 1.0f - 1.0f / std::max (ratio, 1.0f);

    for (int i = 0; i < n; ++i)
    {
        // One detector for both channels keeps the stereo image in place.
        const float peak = right != nullptr ? std::max (std::abs (left[i]), std::abs (right[i])) : std::abs (left[i]);
        // The 1e-7 floor (-140 dB) keeps log10 finite on silence.
        const float over = 20.0f * std::log10 (std::max (peak, 1e-7f)) - thr;

        float gr = 0.0f;
        // Soft knee example with knee 6 and slope 0.75: at the threshold (over 0) the reduction is
        // 0.75 * 3 * 3 / 12 = 0.5625 dB. The curve meets 0 at over -3 and meets slope * over at
        // +3, where both give 2.25. With knee 0, the hard branch applies from over >= 0.
        if (knee > 0.0f && over > -knee / 2.0f && over < knee / 2.0f)
            gr = slope * (over + knee / 2.0f) * (over + knee / 2.0f) / (2.0f * knee);
        else if (over >= knee / 2.0f)
            gr = slope * over;

        // Instant attack, 150 ms release.
        compGrDb = gr > compGrDb ? gr : (compGrDb - gr) * compRelease + gr;

        const float g = dbToGain (-compGrDb) * makeup;
        left[i] *= g;
        if (right != nullptr)
            right[i] *= g;
    }
    // The reported value is the reduction at the block's last sample. compGrDb carries across
    // blocks and is reset only in prepare.
    grDb.store (compGrDb);
}

void CorrectiveChain::runWidth (float* left, float* right, int n)
{
    const bool width = widthOn.load();
    // The stage runs when width or low mono is on. With width off, the side gain heads to unity,
    // but the high-pass still applies.
    if (! width && ! live.monoLowOn)
        return;

    const float target = width ? dbToGain (sideDb.load()) : 1.0f;
    // The side gain ramps linearly over the block: going from 1 to 0.5 over 100 samples steps by
    // 0.005 and reaches the target on the last sample. The max with 1 guards an empty block.
    const float step = (target - sideGain) / (float) std::max (n, 1);
    // Locals stay in registers; members might alias the samples.
    const BiquadCoeffs highPass = live.monoLowCoeffs;
    auto sections = sideHighPass;
    float gain = sideGain;

    for (int i = 0; i < n; ++i)
    {
        gain += step;
        const float mid = (left[i] + right[i]) * 0.5f;
        float side = (left[i] - right[i]) * 0.5f;
        if (live.monoLowOn)
        {
            // Two sections: the low end of the side signal goes, the image above stays.
            side = processBiquad (sections[0], highPass, side);
            // Both sections use the same high-pass design, which doubles the slope of one section.
            side = processBiquad (sections[1], highPass, side);
        }
        // Since mid + side = left and mid - side = right, unity gain with no high-pass returns the
        // input unchanged.
        left[i] = mid + gain * side;
        right[i] = mid - gain * side;
    }
    sideHighPass = sections;
    // The next block starts from this block's target.
    sideGain = target;
}

void CorrectiveChain::runBalance (float* left, float* right, int n)
{
    if (! balanceOn.load())
        return;

    const float gl = dbToGain (leftDb.load());
    const float gr = dbToGain (rightDb.load());
    // applyGainRamp gets the previous and the new gain. With balance off, the stored gains stay as
    // they were, so turning it on again starts from them.
    applyGainRamp (left, n, leftGain, gl);
    applyGainRamp (right, n, rightGain, gr);
    leftGain = gl;
    rightGain = gr;
}

void CorrectiveChain::runTrim (float* const* channels, int numChannels, int n)
{
    // A boost never lifts the block's peak above the ceiling; a cut always applies.
    float peak = 0.0f;
    // The peak is measured over at most the first two channels.
    for (int c = 0; c < std::min (numChannels, 2); ++c)
        for (int i = 0; i < n; ++i)
            peak = std::max (peak, std::abs (channels[c][i]));

    // A peak of 0.5 gives a cap of 1.9544, so a +12 dB trim (about 3.98) is held to 1.9544 and
    // lands at -0.2 dBFS. When the peak is already above the ceiling, the cap falls below 1 and
    // the max lifts it back to 1. Near silence allows a gain of up to 1e6.
    const float cap = peak > 1e-6f ? limiterCeiling / peak : 1000000.0f;
    const float limit = std::max (1.0f, cap);
    const float t = trimOn.load() ? dbToGain (trimDb.load()) : 1.0f;
    const float start = std::min (limit, outGain);
    const float end = std::min (limit, t);

    // The ramp is skipped only when both ends are exactly unity.
    if (! (start == 1.0f && end == 1.0f))
        for (int c = 0; c < numChannels; ++c)
            applyGainRamp (channels[c], n, start, end);
    // The limited gain is stored, so the next block ramps from what was actually applied.
    outGain = end;
}
