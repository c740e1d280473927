#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A play head whose answer the test sets before each block: a full position,
// one with some fields missing, or no position at all.
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    // A running or stopped host at a tempo, in 4/4 unless told otherwise.
    void set (bool isPlaying, double bpm = 120.0, double ppq = 0.0, int numerator = 4, int denominator = 4)
    {
        PositionInfo info;
        info.setIsPlaying (isPlaying);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
        position = info;
    }

    void setNoPosition() { position = {}; }

    juce::Optional<PositionInfo> position;
};
