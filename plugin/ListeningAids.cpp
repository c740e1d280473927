/*
 * Runs the solo band, the character shaper and the tilt on the output's first two channels, and
 * runs the first two on private copies of the two analysed monos. Message-thread setters stage
 * designs, or an atomic mode, and the audio thread takes them over at block start before running
 * the stages in pipeline order. On a solo change the previous design and its filter state are
 * kept, so the old band can crossfade into the new one over 10 ms. A character change resets all
 * three shaper slots, and a tilt change clears the shelf states.
 */
#include "plugin/ListeningAids.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double soloFadeSeconds = 0.010;
} // namespace

void ListeningAids::prepare (double sampleRate, int blockCapacity)
{
    rate = sampleRate;
    // Filtered and unfiltered are one signal: the solo fade is equal gain.
    prepareCrossfade (soloFade, sampleRate, soloFadeSeconds, false);
    // Both buffers are sized here, to at least one sample, so the audio thread never allocates;
    // the heard-mono copies take n up to blockCapacity.
    soloCopy.setSize (2, std::max (blockCapacity, 1), false, false, false);
    for (auto& mono : heardMonos)
        std::vector<float> ((size_t) std::max (blockCapacity, 1), 0.0f).swap (mono);
    resetCharacter();
    // A tilt design depends on the rate, so the last stored value is designed again for the new
    // one.
    setTilt (sampleRate, tilt.load());
}

//==============================================================================
// Message thread

void ListeningAids::stageSolo (double sampleRate, const double* bandFreqs, int numFreqs, const int* bands, int numBands)
{
    // The design is built from the caller's band lists, which the caller keeps locked while this
    // runs.
    stagedSolo.stage ([&] (SoloDesign& design) { designSolo (design, sampleRate, bandFreqs, numFreqs, bands, numBands); });
}

void ListeningAids::setSoloSteepness (int db)
{
    const int sections = soloSectionsForSteepness (db);
    // The lambda edits only the section count, so the band last staged keeps its other fields.
    stagedSolo.stage ([sections] (SoloDesign& design) { design.sections = sections; });
}

void ListeningAids::setCharacter (int mode)
{
    // Any mode other than punch or sustain becomes off, so characterLive holds one of three
    // values.
    characterStaged.exchange (mode == characterPunch || mode == characterSustain ? mode : characterOff);
}

void ListeningAids::setTilt (double sampleRate, float value)
{
    tilt = value;
    const auto design = makeTiltDesign (sampleRate, value);
    stagedTilt.stage ([&design] (TiltDesign& staged) { staged = design; });
}

void ListeningAids::installSolo()
{
    stagedSolo.install ([this] (const SoloDesign& design)
    {
        liveSolo = design;
        soloLanes = {};
        // Unlike a takeover, the fade is not begun and the lane state starts cleared.
        soloActive.exchange (design.active);
    });
}

//==============================================================================
// Audio thread

bool ListeningAids::takeOverSolo()
{
    stagedSolo.takeOver ([this] (const SoloDesign& design)
    {
        // What was heard fades into what is heard now.
        fadingSolo = liveSolo;
        fadingSoloLanes = soloLanes;
        soloFade.begin();
        liveSolo = design;
        soloActive.exchange (design.active);
        soloLanes = {};
    });
    // Read after the takeover, which may just have changed it.
    return soloActive.load();
}

void ListeningAids::resetCharacter()
{
    // The timing depends on the rate and the live mode, so it is recomputed on prepare and on a
    // mode change.
    characterTiming = makeCharacterTiming (rate, characterLive);
    for (auto& slot : characterSlots)
        resetCharacterShaper (slot, characterTiming);
}

void ListeningAids::takeOverCharacter()
{
    const int staged = characterStaged.load();
    // Without a change the shaper state carries on across blocks.
    if (staged == characterLive)
        return;
    characterLive = staged;
    resetCharacter();
}

void ListeningAids::copyHeardMonos (const float* project, const float* reference, int n)
{
    std::copy_n (project, n, heardMonos[0].data());
    std::copy_n (reference, n, heardMonos[1].data());
}

void ListeningAids::useHeardMonos (float* project, float* reference, int n) const
{
    std::copy_n (heardMonos[0].data(), n, project);
    std::copy_n (heardMonos[1].data(), n, reference);
}

void ListeningAids::applySoloBand (const Block& block)
{
    // The heard monos are soloed here too, so that all four signals share
    // one pass through the sections.
    float* const live[4] = { block.left, block.right, block.shapeMonos ? heardMonos[0].data() : nullptr,
                             block.shapeMonos ? heardMonos[1].data() : nullptr };

    // With no fade running, or a block longer than soloCopy, the fade jumps to its end and only
    // the live band runs; with no live band the signals pass unfiltered.
    if (! soloFade.active() || block.n > soloCopy.getNumSamples())
    {
        soloFade.settle();
        if (block.solo)
            processSoloLanes (liveSolo, soloLanes, live, block.n, laneScratch);
        return;
    }

    // A solo band came, went or moved: the band as it was fades into the
    // band as it is now.
    float* const outputs[2] = { block.left, block.right };
    // Only lanes 0 and 1 get copies, so the heard monos switch straight to the new band without a
    // fade.
    float* const copies[4] = { block.left != nullptr ? soloCopy.getWritePointer (0) : nullptr,
                               block.right != nullptr ? soloCopy.getWritePointer (1) : nullptr, nullptr, nullptr };
    for (int c = 0; c < 2; ++c)
        if (outputs[c] != nullptr)
            std::copy_n (outputs[c], block.n, copies[c]);
    // With no band before the change, the copy stays unfiltered and the fade runs from full band
    // into the soloed band.
    if (fadingSolo.active)
        processSoloLanes (fadingSolo, fadingSoloLanes, copies, block.n, laneScratch);
    if (block.solo)
        processSoloLanes (liveSolo, soloLanes, live, block.n, laneScratch);
    for (int c = 0; c < 2; ++c)
        if (outputs[c] != nullptr)
            mixChannel (soloFade, copies[c], outputs[c], outputs[c], block.n);
    // Advanced after the mix, so the next block continues the curve where this one ended.
    advance (soloFade, block.n);
}

void ListeningAids::applyCharacter (const Block& block)
{
    const bool output = block.left != nullptr;
    if (characterLive == characterOff || ! (output || block.shapeMonos))
        return;

    // One gain for both output channels, from the louder of the two, keeps
    // the image.
    float* left = block.left;
    float* right = block.right;
    if (! block.shapeMonos)
    {
        auto& slot = characterSlots[0];
        for (int i = 0; i < block.n; ++i)
        {
            const float l = std::abs (left[i]);
            // Example: left -0.5 and right 0.8 give level 0.8, and both channels take the one gain
            // for 0.8.
            const float g = characterGain (slot, characterTiming, right != nullptr ? std::max (l, std::abs (right[i])) : l);
            left[i] *= g;
            if (right != nullptr)
                right[i] *= g;
        }
        return;
    }

    // The output and both heard monos side by side, one lane each; a lane
    // with nothing to shape runs on silence into a spare slot.
    CharacterShaper spare = characterSlots[0], unused;
    const std::array<CharacterShaper*, 4> slots { output ? &characterSlots[0] : &spare, &characterSlots[1], &characterSlots[2], &unused };
    // The three slots are loaded into lanes once, run per sample, and written back after the loop.
    auto lanes = loadCharacterLanes (slots);
    float* project = heardMonos[0].data();
    float* reference = heardMonos[1].data();
    for (int i = 0; i < block.n; ++i)
    {
        const float l = left != nullptr ? std::abs (left[i]) : 0.0f;
        const float level = right != nullptr ? std::max (l, std::abs (right[i])) : l;
        const float p = project[i];
        const float r = reference[i];
        alignas (16) float g[4];
        characterGainLanes (lanes, characterTiming, Lanes4::of (level, std::abs (p), std::abs (r), 0.0f)).store (g);
        if (left != nullptr)
            left[i] *= g[0];
        if (right != nullptr)
            right[i] *= g[0];
        // Each mono takes its own lane's gain, while both output channels share lane 0's.
        project[i] = p * g[1];
        reference[i] = r * g[2];
    }
    storeCharacterLanes (lanes, slots);
}

void ListeningAids::applyTilt (const Block& block)
{
    // A new tilt design clears both shelf states, since the old filter memory belongs to other
    // coefficients.
    stagedTilt.takeOver ([this] (const TiltDesign& design)
    {
        liveTilt = design;
        tiltStates = {};
    });

    // Tilt touches only the output, never the heard monos.
    if (liveTilt.on && block.left != nullptr)
        processTiltStereo (liveTilt, tiltStates, block.left, block.right, block.n);
}
