#pragma once

#include "standalone/MixPlayer.h"
#include "standalone/StandaloneAudio.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class BrevantProcessor;

// Everything the standalone application runs besides its window: the
// processor, the audio device, the mix file and the saved settings (the audio
// setup, the page's state, the last mix and the input choice). Message thread.
class StandaloneSession
{
public:
    struct Options
    {
        juce::File settingsFile;
        juce::File mixFile;            // opened at start when set
        bool reopenLastMix = true;     // otherwise
        bool openAudioDevice = true;
    };

    explicit StandaloneSession (const Options& options);
    ~StandaloneSession(); // saves the settings, stops the device, frees the processor

    juce::AudioProcessor& getProcessor() { return *processor; }
    juce::AudioDeviceManager& getDeviceManager() { return deviceManager; }
    MixPlayer& getMix() { return mix; }

    // Decodes the file at the device's rate on a worker; the mix it replaces
    // plays on until the new one is ready. Errors show in mixStatus().
    void openMix (const juce::File& file);
    juce::File getMixFile() const { return mixFile; }
    bool isDecoding() const { return decoding; }
    juce::String mixStatus() const;
    juce::String deviceStatus() const;

    void setInput (StandaloneAudio::Input input);
    StandaloneAudio::Input getInput() const { return audio.getInput(); }

    void saveSettings();

    // Called after anything mixStatus() or deviceStatus() reports changes.
    std::function<void()> onChange;

private:
    void openDevice();
    void rateChanged (double newRate);
    void notify();

    juce::PropertiesFile settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    MixPlayer mix;
    StandaloneAudio audio { *processor, mix };
    juce::AudioDeviceManager deviceManager;
    juce::String deviceError;

    juce::File mixFile;
    juce::String mixError;
    bool decoding = false;
    double decodingRate = 0.0;
    int generation = 0;
    ReferenceClip::Ptr retired; // the mix replaced last, freed on the next replacement
    std::shared_ptr<StandaloneSession*> alive;
};
