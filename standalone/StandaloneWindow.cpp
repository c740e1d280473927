#include "standalone/StandaloneWindow.h"

namespace
{
juce::String clockText (double seconds)
{
    const auto tenths = (int) std::floor (std::max (0.0, seconds) * 10.0);
    return juce::String (tenths / 600) + ":" + juce::String ((tenths / 10) % 60).paddedLeft ('0', 2) + "." + juce::String (tenths % 10);
}

const juce::StringArray& mixExtensions()
{
    static const juce::StringArray extensions { ".wav", ".wave", ".aif", ".aiff", ".flac", ".ogg", ".mp3" };
    return extensions;
}
} // namespace

class StandaloneWindow::Content : public juce::Component,
                                  public juce::FileDragAndDropTarget,
                                  private juce::Timer
{
public:
    explicit Content (StandaloneSession& s) : session (s)
    {
        for (auto* button : { &audioButton, &openButton, &playButton })
        {
            button->setWantsKeyboardFocus (false);
            addAndMakeVisible (*button);
        }
        audioButton.onClick = [this] { showAudioSettings(); };
        openButton.onClick = [this] { chooseMix(); };
        playButton.onClick = [this] { session.getMix().togglePlaying(); refresh(); };

        input.addItem ("Input: mix file", 1);
        input.addItem ("Input: audio device", 2);
        input.setSelectedId (session.getInput() == StandaloneAudio::Input::audioInput ? 2 : 1, juce::dontSendNotification);
        input.setTooltip ("What the plug-in hears as the project: the mix file, or the audio device's first two inputs (mind feedback from speakers)");
        input.setWantsKeyboardFocus (false);
        input.onChange = [this] {
            session.setInput (input.getSelectedId() == 2 ? StandaloneAudio::Input::audioInput : StandaloneAudio::Input::mixFile);
        };
        addAndMakeVisible (input);

        for (auto* label : { &mixLabel, &clockLabel, &deviceLabel })
        {
            label->setFont (juce::Font (13.0f));
            label->setColour (juce::Label::textColourId, juce::Colour (0xffd8dde6));
            label->setMinimumHorizontalScale (0.6f);
            addAndMakeVisible (*label);
        }
        clockLabel.setJustificationType (juce::Justification::centred);
        deviceLabel.setJustificationType (juce::Justification::centredRight);
        deviceLabel.setColour (juce::Label::textColourId, juce::Colour (0xff8c96a5));

        editor.reset (session.getProcessor().createEditorIfNeeded());
        if (editor != nullptr)
        {
            addAndMakeVisible (*editor);
            setSize (editor->getWidth(), editor->getHeight() + barHeight);
        }
        else
        {
            setSize (1180, 760 + barHeight);
        }

        session.onChange = [this] { refresh(); };
        refresh();
        startTimer (100);
    }

    ~Content() override
    {
        session.onChange = nullptr;
        if (editor != nullptr)
            session.getProcessor().editorBeingDeleted (editor.get());
        editor.reset();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff161a21));
        g.setColour (juce::Colour (0xff2a303b));
        g.drawHorizontalLine (barHeight - 1, 0.0f, (float) getWidth());
    }

    void resized() override
    {
        auto bar = getLocalBounds().removeFromTop (barHeight).reduced (6, 4);
        audioButton.setBounds (bar.removeFromLeft (120));
        bar.removeFromLeft (6);
        openButton.setBounds (bar.removeFromLeft (110));
        bar.removeFromLeft (6);
        playButton.setBounds (bar.removeFromLeft (70));
        bar.removeFromLeft (6);
        clockLabel.setBounds (bar.removeFromLeft (120));
        input.setBounds (bar.removeFromRight (170));
        bar.removeFromRight (6);
        deviceLabel.setBounds (bar.removeFromRight (std::min (300, bar.getWidth() / 2)));
        mixLabel.setBounds (bar);
        if (editor != nullptr)
            editor->setBounds (getLocalBounds().withTrimmedTop (barHeight));
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key == juce::KeyPress::spaceKey)
        {
            session.getMix().togglePlaying();
            refresh();
            return true;
        }
        return false;
    }

    bool isInterestedInFileDrag (const juce::StringArray& files) override
    {
        return files.size() == 1 && mixExtensions().contains (juce::File (files[0]).getFileExtension(), true);
    }

    void filesDropped (const juce::StringArray& files, int, int) override
    {
        if (isInterestedInFileDrag (files))
            session.openMix (juce::File (files[0]));
    }

private:
    void timerCallback() override
    {
        auto& mix = session.getMix();
        clockLabel.setText (mix.hasClip() ? clockText (mix.positionSeconds()) + " / " + clockText (mix.lengthSeconds()) : juce::String(),
                            juce::dontSendNotification);
        const bool playing = mix.isPlaying();
        if (playing != shownPlaying)
            refresh();
    }

    void refresh()
    {
        auto& mix = session.getMix();
        shownPlaying = mix.isPlaying();
        playButton.setButtonText (shownPlaying ? "Stop" : "Play");
        playButton.setEnabled (mix.hasClip());
        playButton.setTooltip ("Play or stop the mix (Space); the reference follows it as it follows a DAW's transport");
        mixLabel.setText (session.mixStatus(), juce::dontSendNotification);
        mixLabel.setTooltip (session.getMixFile().getFullPathName());
        deviceLabel.setText (session.deviceStatus(), juce::dontSendNotification);
    }

    void chooseMix()
    {
        const auto start = session.getMixFile() != juce::File() ? session.getMixFile().getParentDirectory()
                                                                : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
        chooser = std::make_unique<juce::FileChooser> ("Open a mix file", start, "*" + mixExtensions().joinIntoString (";*"));
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<Content> (this)] (const juce::FileChooser& fc) {
                                  if (safe != nullptr && fc.getResult() != juce::File())
                                      safe->session.openMix (fc.getResult());
                              });
    }

    void showAudioSettings()
    {
        auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (session.getDeviceManager(), 0, 2, 2, 2, false, false,
                                                                                true, false);
        selector->setSize (520, 380);
        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned (selector.release());
        options.dialogTitle = "Audio settings";
        options.dialogBackgroundColour = juce::Colour (0xff161a21);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        options.componentToCentreAround = this;
        options.launchAsync();
    }

    StandaloneSession& session;
    juce::TextButton audioButton { "Audio settings..." };
    juce::TextButton openButton { "Open mix..." };
    juce::TextButton playButton { "Play" };
    juce::ComboBox input;
    juce::Label mixLabel, clockLabel, deviceLabel;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::TooltipWindow tooltips { this };
    bool shownPlaying = false;
};

StandaloneWindow::StandaloneWindow (StandaloneSession& session, std::function<void()> closeRequested)
    : juce::DocumentWindow ("Calyra", juce::Colour (0xff161a21), juce::DocumentWindow::allButtons),
      onClose (std::move (closeRequested))
{
    setUsingNativeTitleBar (true);
    auto* content = new Content (session);
    setContentOwned (content, true);
    setResizable (true, false);
    setResizeLimits (720, 480 + barHeight, 2600, 1700 + barHeight);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

StandaloneWindow::~StandaloneWindow()
{
    clearContentComponent();
}

void StandaloneWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
