#pragma once

#include "standalone/MixPlayer.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

// Runs the processor on the audio device's callback, always as stereo in and
// stereo out: the project signal is the mix file, or the device's first two
// inputs when the user chooses them; the processor's two outputs go to the
// device's first two outputs (a mono device gets the left one), any further
// outputs are silent.
class StandaloneAudio : public juce::AudioIODeviceCallback
{
public:
    enum class Input { mixFile, audioInput };

    StandaloneAudio (juce::AudioProcessor& processor, MixPlayer& mix);
    ~StandaloneAudio() override;

    // Message thread. The device's rate after it starts, called on the
    // message thread (the mix is decoded at that rate).
    std::function<void (double)> onRateChanged;
    void setInput (Input input) { source.store (input); }
    Input getInput() const { return source.load(); }
    double getSampleRate() const { return rate.load(); }

    // Before the device's first callback: prepares the processor for the
    // device's rate and block size (audioDeviceAboutToStart calls it).
    void prepare (double rate, int blockSize);

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceStopped() override;

private:
    juce::AudioProcessor& processor;
    MixPlayer& mix;
    std::atomic<Input> source { Input::mixFile };
    std::atomic<double> rate { 0.0 };
    juce::AudioBuffer<float> work; // two channels, sized before the device starts
    juce::MidiBuffer midi;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
