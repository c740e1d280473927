// calyra: the plug-in as an application of its own, for comparing a bounced
// mix with references without a DAW.
//
//   calyra [--mix FILE] [--settings FILE] [--no-audio]
//
// --mix opens a mix file (otherwise the last one is opened again);
// --settings keeps the audio setup, the page's state and the last mix
// somewhere other than ~/.config/Calyra/standalone.settings; --no-audio opens
// no audio device. SIGTERM and SIGINT close the application as its window's
// close button does, saving the settings first.

#include "standalone/StandaloneSession.h"
#include "standalone/StandaloneWindow.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <csignal>

namespace
{
std::atomic<bool> quitSignalled { false };

extern "C" void onQuitSignal (int)
{
    quitSignalled.store (true);
}

juce::String optionValue (const juce::StringArray& args, const juce::String& name)
{
    const int index = args.indexOf (name);
    return index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String();
}
} // namespace

class CalyraStandaloneApp : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "Calyra"; }
    const juce::String getApplicationVersion() override { return CALYRA_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        auto args = juce::StringArray::fromTokens (commandLine, true);
        for (auto& arg : args)
            arg = arg.unquoted();

        StandaloneSession::Options options;
        const auto settingsPath = optionValue (args, "--settings");
        options.settingsFile = settingsPath.isNotEmpty()
                                   ? juce::File::getCurrentWorkingDirectory().getChildFile (settingsPath)
                                   : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                         .getChildFile ("Calyra/standalone.settings");
        if (const auto mixPath = optionValue (args, "--mix"); mixPath.isNotEmpty())
            options.mixFile = juce::File::getCurrentWorkingDirectory().getChildFile (mixPath);
        options.openAudioDevice = ! args.contains ("--no-audio");

        session = std::make_unique<StandaloneSession> (options);
        window = std::make_unique<StandaloneWindow> (*session, [] { juce::JUCEApplication::quit(); });

        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset (&action.sa_mask);
        sigaction (SIGTERM, &action, nullptr);
        sigaction (SIGINT, &action, nullptr);
        startTimer (100);
    }

    void shutdown() override
    {
        stopTimer();
        window.reset(); // the plug-in's window before its processor
        session.reset();
    }

    void systemRequestedQuit() override { quit(); }

    void anotherInstanceStarted (const juce::String&) override {}

private:
    void timerCallback() override
    {
        if (quitSignalled.exchange (false))
            systemRequestedQuit();
    }

    std::unique_ptr<StandaloneSession> session;
    std::unique_ptr<StandaloneWindow> window;
};

JUCE_CREATE_APPLICATION_DEFINE (CalyraStandaloneApp)
