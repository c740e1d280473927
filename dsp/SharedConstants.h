#pragma once

#include <algorithm>
#include <array>

// Numbers the page and the engine must agree on, in one place: the range and
// default of every corrective parameter (the engine clamps to these, the page
// offers exactly these), the slot counts, the spectrum's band count, the band
// splits and the listening aids' limits. calyra-tickgen writes them out as
// JSON and the page's tests compare its own table with them.

struct FixParamRange
{
    const char* fix; // the stage, as the page names it
    const char* key; // the parameter, as the page sends it
    float def;       // when the page leaves the key out
    float min;
    float max;

    float clamp (float v) const { return std::clamp (v, min, max); }
};

namespace shared
{
// Corrective chain. The default resonance frequency is 0, clamped to 20 Hz.
inline constexpr FixParamRange resoFreq { "resoCut", "f", 0.0f, 20.0f, 300.0f };
inline constexpr FixParamRange resoQ { "resoCut", "q", 5.0f, 0.5f, 20.0f };
inline constexpr FixParamRange resoDepth { "resoCut", "depth", 3.0f, 0.5f, 12.0f };
inline constexpr FixParamRange bellFreq { "bellCut", "f", 3500.0f, 20.0f, 16000.0f };
inline constexpr FixParamRange bellGain { "bellCut", "gainDb", -2.0f, -12.0f, 3.0f };
inline constexpr FixParamRange bellQ { "bellCut", "q", 1.0f, 0.3f, 10.0f };
inline constexpr FixParamRange compThreshold { "comp", "thrDb", -12.0f, -60.0f, 0.0f };
inline constexpr FixParamRange compRatio { "comp", "ratio", 2.0f, 1.0f, 8.0f };
inline constexpr FixParamRange compKnee { "comp", "kneeDb", 4.0f, 0.0f, 12.0f };
inline constexpr FixParamRange compMakeup { "comp", "makeupDb", 0.0f, 0.0f, 12.0f };
inline constexpr FixParamRange trimGain { "trim", "db", 0.0f, -24.0f, 12.0f };
inline constexpr FixParamRange widthSide { "width", "sideDb", 0.0f, -24.0f, 6.0f };
inline constexpr FixParamRange balanceLeft { "balance", "leftDb", 0.0f, -12.0f, 0.0f };
inline constexpr FixParamRange balanceRight { "balance", "rightDb", 0.0f, -12.0f, 0.0f };
inline constexpr FixParamRange monoLowFreq { "monoLow", "f", 100.0f, 20.0f, 400.0f };

inline constexpr std::array<FixParamRange, 15> fixParams { resoFreq,      resoQ,     resoDepth,  bellFreq,   bellGain,
                                                           bellQ,         compThreshold, compRatio, compKnee, compMakeup,
                                                           trimGain,      widthSide, balanceLeft, balanceRight, monoLowFreq };

inline constexpr int resoSlots = 2;
inline constexpr int bellSlots = 6;
// The lowest bell slots only cut: their gain stops at 0 dB.
inline constexpr int cutOnlyBellSlots = 2;

inline constexpr float bellGainMax (int slot) { return slot < cutOnlyBellSlots ? 0.0f : bellGain.max; }

// Analysis and listening aids.
inline constexpr int spectrumBands = 256;
inline constexpr int maxBandSplits = 3; // crossovers: up to four bands
inline constexpr int maxSoloSections = 8; // 12 dB/octave each
// References armed at once, one of them playing.
inline constexpr int referenceSlots = 8;
inline constexpr float maxTiltDb = 24.0f;
} // namespace shared
