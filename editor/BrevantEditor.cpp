#include "editor/BrevantEditor.h"

#include "editor/ServiceOrigin.h"
#include "editor/UserFiles.h"
#include "plugin/BrevantProcessor.h"

BrevantEditor::BrevantEditor (BrevantProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner),
      webView (createWebView (makeWebViewOptions())),
      dragStrip (*this, DragStrip::initialPrompt())
{
    processor.setEditorOpen (true);
    authToken = readAuthToken();

    addAndMakeVisible (*webView);
    addAndMakeVisible (dragStrip);
    webView->goToURL (serviceOrigin() + "/?plugin=1");

    setResizable (true, true);
    setResizeLimits (720, 480, 2600, 1700);
    setSize (1180, 760);

    startTimer (60);
    resumeCurrentTrack();
}

BrevantEditor::~BrevantEditor()
{
    stopTimer();
    processor.setAnalyzer (false);
    processor.setEditorOpen (false);
}

WebViewOptions BrevantEditor::makeWebViewOptions() const
{
    // One browser profile per processor instance; a reloaded project starts a
    // fresh one. The page previews tracks on its own, without a click first.
    WebViewOptions options;
    options.profileFolder = getUserDataFolder().getChildFile ("WebView").getChildFile (processor.instanceId.toString());
    options.autoplayWithoutGesture = true;
    return options;
}

void BrevantEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}

void BrevantEditor::resized()
{
    const auto bounds = getLocalBounds();
    const int strip = std::min (stripHeight, bounds.getHeight());
    dragStrip.setBounds (bounds.getX(), bounds.getBottom() - strip, bounds.getWidth(), strip);
    webView->setBounds (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight() - strip);
}

void BrevantEditor::timerCallback()
{
    nudgeLayout();
    runBridgeTick();
}

void BrevantEditor::nudgeLayout()
{
    // Some embedded views size their page only after a real change of bounds
    // once the window is on screen; ticks 3 to 24 cover about 1.4 s of start-up.
    if (layoutTicks >= 25)
        return;
    ++layoutTicks;
    if (layoutTicks != 3 && layoutTicks != 8 && layoutTicks != 16 && layoutTicks != 24)
        return;

    const auto bounds = getLocalBounds();
    const int pageHeight = std::max (0, bounds.getHeight() - stripHeight);
    if (bounds.getWidth() >= 2 && pageHeight >= 1)
    {
        webView->setBounds (bounds.getX(), bounds.getY(), bounds.getWidth() - 1, pageHeight);
        webView->setBounds (bounds.getX(), bounds.getY(), bounds.getWidth(), pageHeight);
    }
}

void BrevantEditor::saveAuthToken (const juce::String& token)
{
    writeAuthTokenFile (token);
}
