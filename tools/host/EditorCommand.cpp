#include "ChildProcesses.h"
#include "Commands.h"
#include "PluginLoader.h"
#include "PluginState.h"
#include "PlugView.h"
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

// "W1xH1@T1,W2xH2@T2": sizes and the seconds after opening to apply them.
struct TimedSize
{
    int width = 0, height = 0;
    double at = 0.0;
};

bool parseResizes (const juce::String& text, std::vector<TimedSize>& sizes)
{
    for (const auto& item : juce::StringArray::fromTokens (text, ",", {}))
    {
        const auto size = item.upToFirstOccurrenceOf ("@", false, false);
        const auto width = size.upToFirstOccurrenceOf ("x", false, false), height = size.fromFirstOccurrenceOf ("x", false, false);
        const auto at = item.fromFirstOccurrenceOf ("@", false, false);
        if (! item.contains ("@") || ! size.contains ("x") || ! width.containsOnly ("0123456789") || ! height.containsOnly ("0123456789")
            || width.isEmpty() || height.isEmpty() || at.isEmpty() || ! at.containsOnly ("0123456789."))
            return false;
        sizes.push_back ({ width.getIntValue(), height.getIntValue(), at.getDoubleValue() });
    }
    return true;
}

// Runs the dispatch loop for a while, so that what the plug-in still had
// queued (X errors among it) is handled.
void settle (int milliseconds)
{
    juce::Timer::callAfterDelay (milliseconds, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
}
constexpr double pageWaitSeconds = 60.0;

// The plug-in's diagnostic log, in the per-user folder it keeps.
juce::File pageLog()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Calyra/native.log");
}

// Watches the log for a "page: loaded" line written after the watch started,
// and calls back once: when it appears, or when the wait is over.
class PageLoadWatch : private juce::Timer
{
public:
    ~PageLoadWatch() override { stopTimer(); }

    void start (const juce::File& logFile, double waitSeconds, std::function<void (bool)> then)
    {
        log = logFile;
        from = log.getSize();
        deadline = juce::Time::getMillisecondCounterHiRes() + waitSeconds * 1000.0;
        done = std::move (then);
        startTimer (50);
    }

private:
    void timerCallback() override
    {
        const bool loaded = appended().contains ("page: loaded");
        if (! loaded && juce::Time::getMillisecondCounterHiRes() < deadline)
            return;
        stopTimer();
        done (loaded);
    }

    juce::String appended() const
    {
        juce::FileInputStream stream (log);
        if (! stream.openedOk() || stream.getTotalLength() <= from)
            return {};
        stream.setPosition (from);
        return stream.readEntireStreamAsString();
    }

    juce::File log;
    juce::int64 from = 0;
    double deadline = 0.0;
    std::function<void (bool)> done;
};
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
    // --key KEYS@SECONDS[,KEYS@SECONDS...]: keys typed into the focused window
    // that long after it opened (after a --click into the page, the page has
    // the focus).
    const auto keys = optionValue (args, "--key");
    // --after-page: the run's times (the seconds, clicks, resizes) count from
    // the moment the plug-in notes in its log that its page loaded, rather
    // than from the window's opening, so a slow or busy machine does not cut
    // the run short before the page is up. At most a minute is waited.
    const bool afterPage = args.contains ("--after-page");
    const int instances = optionValue (args, "--instances", "1").getIntValue();
    const auto unloadWait = optionValue (args, "--unload-wait", "0").getDoubleValue();
    std::vector<TimedSize> resizes;
    if (args.isEmpty() || args[0].startsWith ("--") || seconds <= 0.0 || instances < 1 || instances > 8 || unloadWait < 0.0
        || ! parseResizes (optionValue (args, "--resize"), resizes))
    {
        std::cerr << "editor: calyra-host editor <bundle.vst3> [--seconds N > 0] [--in in.wav] [--out out.wav]"
                     " [--state-in FILE] [--state-out FILE] [--screenshot FILE.png] [--click X,Y@SECONDS] [--key KEYS@SECONDS,...]"
                     " [--resize WxH@SECONDS,...] [--instances 1..8] [--unload-wait SECONDS] [--after-page]\n";
        return 2;
    }

    juce::AudioBuffer<float> input;
    double rate = 48000.0;
    if (inPath.isNotEmpty() && ! readInput (cwd.getChildFile (inPath), input, rate))
    {
        std::cerr << "editor: cannot read " << inPath << "\n";
        return 1;
    }

    std::vector<LoadedPlugin> plugins;
    for (int i = 0; i < instances; ++i)
    {
        plugins.push_back (loadVst3 (args[0], rate, blockSize));
        if (plugins.back().instance == nullptr)
        {
            std::cerr << "editor: " << plugins.back().error << "\n";
            return 1;
        }
        plugins.back().instance->prepareToPlay (rate, blockSize);
    }
    auto& plugin = *plugins.front().instance;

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

    // Each instance runs on an audio thread of its own, as in a DAW project
    // with the plug-in on two tracks; the first one's output is recorded.
    std::vector<std::unique_ptr<RealtimeAudio>> audio;
    std::vector<std::unique_ptr<PlugViewWindow>> windows;
    for (int i = 0; i < instances; ++i)
    {
        const double recordSeconds = i > 0 ? 1.0 : seconds + (afterPage ? pageWaitSeconds : 0.0);
        audio.push_back (std::make_unique<RealtimeAudio> (*plugins[(size_t) i].instance, input, rate, recordSeconds));
        audio.back()->startThread (juce::Thread::Priority::high);
        juce::String error;
        windows.push_back (PlugViewWindow::open (*plugins[(size_t) i].instance, juce::File (plugins[(size_t) i].description.fileOrIdentifier),
                                                 instances == 1 ? "Calyra" : "Calyra " + juce::String (i + 1), error));
        if (windows.back() == nullptr)
        {
            std::cerr << "editor: " << error << "\n";
            return 1;
        }
        const auto size = windows.back()->viewSize();
        std::cout << "editor open: " << size.getWidth() << "x" << size.getHeight() << std::endl;
    }
    auto& window = windows.front()->window();

    const auto startTimeline = [&]
    {
        if (click.isNotEmpty())
        {
            const int x = click.upToFirstOccurrenceOf (",", false, false).getIntValue();
            const int y = click.fromFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf ("@", false, false).getIntValue();
            const double at = click.fromFirstOccurrenceOf ("@", false, false).getDoubleValue();
            juce::Timer::callAfterDelay ((int) (at * 1000.0), [&window, x, y]
            {
                auto* peer = window.getPeer();
                const bool clicked = peer != nullptr && clickInWindow ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), x, y);
                std::cout << (clicked ? "clicked at " : "could not click at ") << x << "," << y << std::endl;
            });
        }

        for (const auto& entry : juce::StringArray::fromTokens (keys, ",", ""))
        {
            const auto text = entry.upToLastOccurrenceOf ("@", false, false).toStdString();
            const double at = entry.fromLastOccurrenceOf ("@", false, false).getDoubleValue();
            juce::Timer::callAfterDelay ((int) (at * 1000.0), [text]
            {
                std::cout << (typeKeys (text) ? "typed " : "could not type ") << text << std::endl;
            });
        }

        for (const auto& size : resizes)
            juce::Timer::callAfterDelay ((int) (size.at * 1000.0), [&windows, size]
            {
                for (auto& w : windows)
                    w->resize (size.width, size.height);
                std::cout << "resized to " << size.width << "x" << size.height << std::endl;
            });

        juce::Timer::callAfterDelay ((int) (seconds * 1000.0), [&]
        {
            for (const auto& child : childProcesses())
                std::cout << "child while open: " << child << "\n";
            if (screenshotPath.isNotEmpty())
                writeScreenshot (window, cwd.getChildFile (screenshotPath));
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
    };

    PageLoadWatch pageWatch;
    if (afterPage)
        pageWatch.start (pageLog(), pageWaitSeconds, [&] (bool loaded)
        {
            std::cout << (loaded ? "page loaded" : "page did not load within a minute") << std::endl;
            startTimeline();
        });
    else
        startTimeline();
    juce::MessageManager::getInstance()->runDispatchLoop();

    windows.clear();
    settle (200);
    const auto left = childProcesses();
    std::cout << "editor closed; child processes left: " << left.size() << "\n";
    for (const auto& child : left)
        std::cout << "child after close: " << child << "\n";

    for (auto& thread : audio)
        thread->stopThread (2000);
    plugin.releaseResources();

    if (outPath.isNotEmpty() && ! writeOutput (cwd.getChildFile (outPath), audio.front()->output(), audio.front()->recordedSamples(), rate))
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
    std::cout << "audio: " << audio.front()->recordedSamples() << " samples at " << rate << " Hz\n";

    if (unloadWait > 0.0)
    {
        // A DAW that closes the project unloads the module while the process
        // lives on: nothing the plug-in started may still run its code.
        audio.clear();
        plugins.clear();
        juce::DeletedAtShutdown::deleteAll();
        const auto bundle = juce::File (args[0]).getFileNameWithoutExtension() + ".so";
        const bool mapped = juce::File ("/proc/self/maps").loadFileAsString().contains ("/" + bundle + "\n");
        std::cout << (mapped ? "module unloaded but still mapped" : "module unloaded and unmapped") << std::endl;
        juce::Thread::sleep ((int) (unloadWait * 1000.0));
        std::cout << "still running " << unloadWait << " s after the unload" << std::endl;
    }

    if (xErrorsSeen() > 0)
    {
        std::cerr << "editor: " << xErrorsSeen() << " X errors (a GTK-based DAW dies of the first)\n";
        return 3;
    }
    return 0;
}
