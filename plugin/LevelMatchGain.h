#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The level-match gain on what is heard: the learned gain of the monitored
// source, glided per block so that a switch of source never clicks.
//
// Threads: the editor sets the learned gains (message thread); the audio
// thread applies them, reading only atomics.
class LevelMatchGain
{
public:
    // Message thread: gains are clamped to 0..1.
    void set (float refGain, float projGain, bool enabled, bool soloOnly);

    // Audio thread: the first n samples of every channel.
    void apply (juce::AudioBuffer<float>& buffer, int n, bool soloActive, bool monitorProject);

    std::atomic<float> referenceGain { 1.0f }, projectGain { 1.0f };
    std::atomic<bool> enabled { false };
    std::atomic<bool> soloOnly { true };

private:
    float applied = 1.0f; // audio thread: the gain the last block ended on
};
