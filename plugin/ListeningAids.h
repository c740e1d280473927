#pragma once

#include "dsp/BiquadLanes.h"
#include "dsp/CharacterShaper.h"
#include "dsp/Crossfade.h"
#include "dsp/SoloBand.h"
#include "dsp/StagedSettings.h"
#include "dsp/Tilt.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <vector>

// The listening aids on what is heard: the solo band (with a crossfade when it
// changes), the character shaper and the tilt, on the output's first two
// channels and on the two analysed monos as the loudness meters hear them.
//
// Threads: prepare() and installSolo() run while no block is processed. The
// message thread stages settings (stageSolo, setSoloSteepness, setCharacter,
// setTilt) and reads soloActive; the audio thread takes them over at the
// start of a block without waiting and runs the stages, never allocating.
class ListeningAids
{
public:
    // One block as the aids see it: the output's first two channels (null
    // where there is none), and whether the monos are shaped this block.
    struct Block
    {
        float* left = nullptr;
        float* right = nullptr;
        int n = 0;
        bool solo = false;        // the live solo band is active
        bool shapeMonos = false;  // analysed, and solo or character on
    };

    void prepare (double sampleRate, int blockCapacity);

    // Message thread (the solo design with the caller's band lists locked).
    void stageSolo (double sampleRate, const double* bandFreqs, int numFreqs, const int* bands, int numBands);
    void setSoloSteepness (int db);
    void setCharacter (int mode);
    void setTilt (double sampleRate, float value);
    float tiltSetting() const { return tilt.load(); }

    // While no block runs: the staged solo band is live at once, with
    // nothing to fade from.
    void installSolo();

    // Audio thread, at the start of a block: returns whether a solo band is live.
    bool takeOverSolo();
    void takeOverCharacter();
    bool characterOn() const { return characterLive != characterOff; }

    // Audio thread, in the block pipeline's order.
    void copyHeardMonos (const float* project, const float* reference, int n);
    void applySoloBand (const Block& block);
    void applyCharacter (const Block& block);
    void applyTilt (const Block& block);
    // The shaped monos back into the analysis buffers the loudness meters read.
    void useHeardMonos (float* project, float* reference, int n) const;

    std::atomic<bool> soloActive { false };         // a valid band is soloed (live)
    std::atomic<int> characterStaged { characterOff };

private:
    void resetCharacter();

    double rate = 44100.0;

    // Solo band, four signals as lanes: 0 and 1 the output channels, 2 the
    // project mono and 3 the reference mono (the heard monos: copies shaped
    // here while the full-band monos feed the hit and band meters).
    StagedSettings<SoloDesign> stagedSolo;
    SoloDesign liveSolo;
    SoloLaneState soloLanes;
    std::array<std::vector<float>, 2> heardMonos; // project, reference
    LaneScratch laneScratch;

    // The output before and after a solo change, faded with equal gain.
    Crossfade soloFade;
    SoloDesign fadingSolo; // the band that was live before the change
    SoloLaneState fadingSoloLanes;
    juce::AudioBuffer<float> soloCopy;

    // Character shaper: slot 0 the output, 1 the project mono, 2 the reference mono.
    int characterLive = characterOff;
    CharacterTiming characterTiming;
    std::array<CharacterShaper, 3> characterSlots {};

    // Tilt at the end of the output path.
    StagedSettings<TiltDesign> stagedTilt;
    std::atomic<float> tilt { 0.0f }; // the page's last tilt, designed again at every prepare
    TiltDesign liveTilt;
    std::array<BiquadLaneState, 2> tiltStates {}; // low shelf, high shelf; left and right as lanes
};
