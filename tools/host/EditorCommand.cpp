#include "ChildProcesses.h"
#include "Commands.h"
#include "PluginLoader.h"
#include "PluginState.h"
#include "X11Support.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
constexpr int blockSize = 512;

// Runs audio through the plug-in in real time, as a DAW's audio thread would,
// looping the input (or silence) and recording the output.
class RealtimeAudio : public juce::Thread
{
public:
    RealtimeAudio (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, double sampleRate, double seconds)
        : juce::Thread ("calyra-host audio"), plugin (instance), source (input), rate (sampleRate),
          recorded (2, (int) std::ceil (seconds * sampleRate))
    {
        recorded.clear();
    }

    ~RealtimeAudio() override { stopThread (2000); }

    int recordedSamples() const { return recordedLength; }
    const juce::AudioBuffer<float>& output() const { return recorded; }

    void run() override
    {
        const int channels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (std::max (channels, 2), blockSize);
        juce::MidiBuffer midi;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::int64 processed = 0;
        int readPosition = 0;

        while (! threadShouldExit())
        {
            block.clear();
            if (source.getNumSamples() > 0)
                for (int i = 0; i < blockSize; ++i, readPosition = (readPosition + 1) % source.getNumSamples())
                    for (int c = 0; c < 2; ++c)
                        block.setSample (c, i, source.getSample (std::min (c, source.getNumChannels() - 1), readPosition));

            plugin.processBlock (block, midi);

            const int room = std::min (blockSize, recorded.getNumSamples() - recordedLength);
            for (int c = 0; c < 2 && room > 0; ++c)
                recorded.copyFrom (c, recordedLength, block, c, 0, room);
            recordedLength += std::max (0, room);

            processed += blockSize;
            const auto due = start + (double) processed * 1000.0 / rate;
            const auto early = due - juce::Time::getMillisecondCounterHiRes();
            if (early >= 1.0)
                wait ((int) early);
        }
    }

private:
    juce::AudioPluginInstance& plugin;
    const juce::AudioBuffer<float>& source;
    const double rate;
    juce::AudioBuffer<float> recorded;
    int recordedLength = 0;
};

class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor& editor)
        : juce::DocumentWindow ("Calyra", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&editor, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};

void writeScreenshot (juce::Component& window, const juce::File& file)
{
    auto* peer = window.getPeer();
    const auto capture = captureWindow (peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0);
    if (! capture.error.empty())
    {
        std::cerr << "editor: screenshot: " << capture.error << "\n";
        return;
    }

    juce::Image image (juce::Image::ARGB, capture.width, capture.height, false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < capture.height; ++y)
        for (int x = 0; x < capture.width; ++x)
            pixels.setPixelColour (x, y, juce::Colour (capture.pixels[(size_t) (y * capture.width + x)]));

    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        std::cerr << "editor: cannot write " << file.getFullPathName() << "\n";
}

bool readInput (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    rate = reader->sampleRate;
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return true;
}

bool writeOutput (const juce::File& file, const juce::AudioBuffer<float>& audio, int length, double rate)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (audio, 0, length);
}
} // namespace

int runEditor (const juce::StringArray& args)
{
    const auto seconds = optionValue (args, "--seconds", "10").getDoubleValue();
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto inPath = optionValue (args, "--in"), outPath = optionValue (args, "--out");
    const auto statePath = optionValue (args, "--state-out"), screenshotPath = optionValue (args, "--screenshot");
    const auto stateInPath = optionValue (args, "--state-in");
    // --click X,Y@SECONDS: a left click at (X, Y) of the window that long after it opened.
    const auto click = optionValue (args, "--click");
    if (args.isEmpty() || args[0].startsWith ("--") || seconds <= 0.0)
    {
        std::cerr << "editor: calyra-host editor <bundle.vst3> [--seconds N > 0] [--in in.wav] [--out out.wav]"
                     " [--state-in FILE] [--state-out FILE] [--screenshot FILE.png] [--click X,Y@SECONDS]\n";
        return 2;
    }

    ignoreXErrors();
    juce::AudioBuffer<float> input;
    double rate = 48000.0;
    if (inPath.isNotEmpty() && ! readInput (cwd.getChildFile (inPath), input, rate))
    {
        std::cerr << "editor: cannot read " << inPath << "\n";
        return 1;
    }

    auto loaded = loadVst3 (args[0], rate, blockSize);
    if (loaded.instance == nullptr)
    {
        std::cerr << "editor: " << loaded.error << "\n";
        return 1;
    }
    auto& plugin = *loaded.instance;
    plugin.prepareToPlay (rate, blockSize);

    // A saved project's state, as a DAW restores it before the window opens.
    if (stateInPath.isNotEmpty())
    {
        juce::MemoryBlock blob;
        if (! cwd.getChildFile (stateInPath).loadFileAsData (blob))
        {
            std::cerr << "editor: cannot read " << stateInPath << "\n";
            return 1;
        }
        const auto hostState = hostStateFor (blob);
        plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::cerr << "editor: the plug-in has no editor\n";
        return 1;
    }

    RealtimeAudio audio (plugin, input, rate, seconds);
    audio.startThread (juce::Thread::Priority::high);
    auto window = std::make_unique<EditorWindow> (*editor);
    std::cout << "editor open: " << editor->getWidth() << "x" << editor->getHeight() << std::endl;

    if (click.isNotEmpty())
    {
        const int x = click.upToFirstOccurrenceOf (",", false, false).getIntValue();
        const int y = click.fromFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf ("@", false, false).getIntValue();
        const double at = click.fromFirstOccurrenceOf ("@", false, false).getDoubleValue();
        juce::Timer::callAfterDelay ((int) (at * 1000.0), [&window, x, y]
        {
            auto* peer = window->getPeer();
            const bool clicked = peer != nullptr && clickInWindow ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), x, y);
            std::cout << (clicked ? "clicked at " : "could not click at ") << x << "," << y << std::endl;
        });
    }

    juce::Timer::callAfterDelay ((int) (seconds * 1000.0), [&]
    {
        for (const auto& child : childProcesses())
            std::cout << "child while open: " << child << "\n";
        if (screenshotPath.isNotEmpty())
            writeScreenshot (*window, cwd.getChildFile (screenshotPath));
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();

    window.reset();
    editor.reset();
    const auto left = childProcesses();
    std::cout << "editor closed; child processes left: " << left.size() << "\n";
    for (const auto& child : left)
        std::cout << "child after close: " << child << "\n";

    audio.stopThread (2000);
    plugin.releaseResources();

    if (outPath.isNotEmpty() && ! writeOutput (cwd.getChildFile (outPath), audio.output(), audio.recordedSamples(), rate))
    {
        std::cerr << "editor: cannot write " << outPath << "\n";
        return 1;
    }
    if (statePath.isNotEmpty())
    {
        const auto blob = pluginBytesOf (componentStateOf (plugin));
        const auto stateFile = cwd.getChildFile (statePath);
        stateFile.deleteFile();
        juce::FileOutputStream stream (stateFile); // an empty blob is an empty file
        if (! stream.openedOk() || (blob.getSize() > 0 && ! stream.write (blob.getData(), blob.getSize())))
        {
            std::cerr << "editor: cannot write " << statePath << "\n";
            return 1;
        }
    }
    std::cout << "audio: " << audio.recordedSamples() << " samples at " << rate << " Hz\n";
    return 0;
}
