/*
 * Owns the standalone's settings file, processor, device manager, audio callback and mix player,
 * and wires them together. The constructor restores the page state, input choice and device setup,
 * then opens a mix. Mixes are decoded on a worker and the result is handed back on the message
 * thread. A generation counter drops results of superseded jobs, and a shared pointer to this,
 * nulled in the destructor, drops results that arrive later. notify calls onChange after each
 * change the status readers report.
 */
#include "standalone/StandaloneSession.h"

#include "plugin/BrevantProcessor.h"
#include "tracks/Workers.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Calyra";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

constexpr auto keyAudioSetup = "audioSetup";
constexpr auto keyPageState = "pageState";
constexpr auto keyMixFile = "mixFile";
constexpr auto keyInput = "input";
} // namespace

StandaloneSession::StandaloneSession (const Options& options)
    : settings (options.settingsFile, settingsOptions()),
      processor (juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone)),
      alive (std::make_shared<StandaloneSession*> (this))
{
    // The page's saved state, as a host keeps it with a project.
    juce::MemoryBlock state;
    // If decoding fails or the state is empty, the processor keeps its defaults.
    if (state.fromBase64Encoding (settings.getValue (keyPageState)) && state.getSize() > 0)
        processor->setStateInformation (state.getData(), (int) state.getSize());

    // Only for a BrevantProcessor: the page's transport control then starts and stops the mix
    // player and announces the change.
    if (auto* brevant = dynamic_cast<BrevantProcessor*> (processor.get()))
        brevant->ownTransportToggle = [this] { mix.togglePlaying(); notify(); };

    // Any stored value other than "audio", including none, means the mix file.
    audio.setInput (settings.getValue (keyInput) == "audio" ? StandaloneAudio::Input::audioInput
                                                            : StandaloneAudio::Input::mixFile);
    audio.onRateChanged = [this] (double rate) { rateChanged (rate); };

    // The device opens before the mix, so once it has started openMix decodes at its rate instead
    // of the 48000 fallback.
    if (options.openAudioDevice)
        openDevice();

    const juce::File last (settings.getValue (keyMixFile));
    // An explicit mix file wins. Otherwise the last one is reopened only when allowed, recorded
    // and still present.
    if (options.mixFile != juce::File())
        openMix (options.mixFile);
    else if (options.reopenLastMix && settings.getValue (keyMixFile).isNotEmpty() && last.existsAsFile())
        openMix (last);
}

StandaloneSession::~StandaloneSession()
{
    *alive = nullptr;
    saveSettings();
    // The callback is removed and the device closed before the play head and clip go, so the audio
    // thread no longer reads them.
    deviceManager.removeAudioCallback (&audio);
    deviceManager.closeAudioDevice();
    if (auto* brevant = dynamic_cast<BrevantProcessor*> (processor.get()))
        brevant->ownTransportToggle = nullptr;
    // The processor goes before the player it reads as its play head.
    processor->setPlayHead (nullptr);
    mix.setClip (nullptr);
}

void StandaloneSession::openDevice()
{
    std::unique_ptr<juce::XmlElement> saved;
    if (auto text = settings.getValue (keyAudioSetup); text.isNotEmpty())
        saved = juce::parseXML (text);
    // Inputs only when the user takes the project from them: opening a capture
    // device nobody listens to can fail, or ask for a permission, for nothing.
    const int inputs = audio.getInput() == StandaloneAudio::Input::audioInput ? 2 : 0;
    // Two outputs, the saved setup if any, and the default device if that fails; an empty return
    // means success.
    deviceError = deviceManager.initialise (inputs, 2, saved.get(), true);
    deviceManager.addAudioCallback (&audio);
}

void StandaloneSession::setInput (StandaloneAudio::Input input)
{
    // Choosing the current input changes nothing and reconfigures no device.
    if (input == audio.getInput())
        return;
    audio.setInput (input);
    auto setup = deviceManager.getAudioDeviceSetup();
    // Inputs 0 and 1 are opened only for device input; otherwise every input channel is turned
    // off.
    setup.useDefaultInputChannels = input == StandaloneAudio::Input::audioInput;
    setup.inputChannels.clear();
    if (input == StandaloneAudio::Input::audioInput)
        setup.inputChannels.setRange (0, 2, true);
    deviceError = deviceManager.setAudioDeviceSetup (setup, true);
    notify();
}

void StandaloneSession::openMix (const juce::File& file)
{
    mixFile = file;
    mixError.clear();
    decoding = true;
    // Each open gets a new number. Opening A and then B gives jobs 1 and 2, and A's late result is
    // dropped because generation is 2.
    const int job = ++generation;
    // Until the device reports a rate, the mix is decoded at 48000; rateChanged decodes it again
    // if the device differs.
    const double rate = audio.getSampleRate() > 0.0 ? audio.getSampleRate() : 48000.0;
    decodingRate = rate;
    std::weak_ptr<StandaloneSession*> weak = alive;
    // The worker captures the weak pointer, not this, so it may outlive the session.
    const bool started = launchWorker ([weak, file, rate, job] {
        auto load = loadClip (file, rate);
        juce::MessageManager::callAsync ([weak, job, load = std::move (load)]() mutable {
            auto owner = weak.lock();
            if (owner == nullptr || *owner == nullptr || (*owner)->generation != job)
                return;
            auto& session = **owner;
            session.decoding = false;
            if (load.clip == nullptr)
            {
                // The loader's own message if it gave one, otherwise a generic one.
                session.mixError = load.error.isNotEmpty() ? load.error : juce::String ("could not be read");
            }
            else
            {
                // The clip replaced last is surely out of the audio thread's hands by now.
                session.retired = session.mix.setClip (load.clip);
            }
            session.notify();
        });
    });
    // If no worker could start, the error shows at once and decoding is not left pending.
    if (! started)
    {
        decoding = false;
        mixError = "could not start decoding";
    }
    notify();
}

void StandaloneSession::rateChanged (double newRate)
{
    notify();
    // The mix is held at the device's rate, sample for sample.
    if (mixFile.existsAsFile() && (decoding ? decodingRate != newRate : mix.hasClip() && mix.clipSampleRate() != newRate))
        openMix (mixFile);
}

juce::String StandaloneSession::mixStatus() const
{
    // In order of precedence: no file, decoding, error, plain name.
    if (mixFile == juce::File())
        return "No mix file: open one, or drop it here";
    if (decoding)
        return "Decoding " + mixFile.getFileName() + "...";
    if (mixError.isNotEmpty())
        return mixFile.getFileName() + ": " + mixError;
    return mixFile.getFileName();
}

juce::String StandaloneSession::deviceStatus() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return deviceError.isNotEmpty() ? "No audio device: " + deviceError : juce::String ("No audio device");
    return device->getTypeName() + ": " + device->getName() + ", " + juce::String ((int) device->getCurrentSampleRate()) + " Hz, "
           + juce::String (device->getCurrentBufferSizeSamples()) + " samples";
}

void StandaloneSession::saveSettings()
{
    // The device setup is stored as one line of XML inside the property.
    if (auto xml = deviceManager.createStateXml())
        settings.setValue (keyAudioSetup, xml->toString (juce::XmlElement::TextFormat().singleLine()));
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    settings.setValue (keyPageState, state.toBase64Encoding());
    // An empty value means no mix, which the constructor reads as nothing to reopen.
    settings.setValue (keyMixFile, mixFile == juce::File() ? juce::String() : mixFile.getFullPathName());
    settings.setValue (keyInput, audio.getInput() == StandaloneAudio::Input::audioInput ? "audio" : "mix");
    settings.saveIfNeeded();
}

void StandaloneSession::notify()
{
    if (onChange)
        onChange();
}
