#include "editor/BrevantEditor.h"

#include "editor/ServiceOrigin.h"
#include "editor/UnreachablePage.h"
#include "editor/UserFiles.h"
#include "plugin/BrevantProcessor.h"

BrevantEditor::BrevantEditor (BrevantProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner),
      webView (createWebView (makeWebViewOptions())),
      dragStrip (*this, DragStrip::initialPrompt())
{
    processor.setEditorOpen (true);
    authToken = readAuthToken (serviceOrigin());

    addAndMakeVisible (*webView);
    addAndMakeVisible (dragStrip);
    webView->onPageLoad = [this] (const juce::String& url, bool loaded, const juce::String& error)
    {
        pageLoadFinished (url, loaded, error);
    };
    webView->goToURL (pageUrl());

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
    processor.setAnalysisDetail (false, 0.0, false);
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
    // A window shrunk to the strip or less leaves the page no room: it is
    // hidden rather than shown at zero size.
    const auto pageArea = bounds.withTrimmedBottom (strip);
    webView->setBounds (pageArea);
    webView->setVisible (! pageArea.isEmpty());
}

void BrevantEditor::timerCallback()
{
    nudgeLayout();
    if (pageRetry.tryDue (juce::Time::getMillisecondCounterHiRes()))
        webView->goToURL (pageUrl());
    runBridgeTick();
}

juce::String BrevantEditor::pageUrl()
{
    return serviceOrigin() + "/?plugin=1";
}

void BrevantEditor::pageLoadFinished (const juce::String& url, bool loaded, const juce::String& error)
{
    // Only the service's page counts; the window's own document is about:blank.
    if (! url.startsWithIgnoreCase (serviceOrigin()))
        return;
    if (loaded)
    {
        appendNativeLog (pageRetry.failures() > 0 ? "page: loaded after " + juce::String (pageRetry.failures()) + " failed tries"
                                                  : "page: loaded " + url);
        pageRetry.loaded();
        return;
    }

    if (pageRetry.failures() == 0)
        appendNativeLog ("page: cannot load " + url + " (" + error + "); trying again until it loads");
    webView->showHtml (unreachablePageHtml (serviceOrigin(), error));
    pageRetry.loadFailed (juce::Time::getMillisecondCounterHiRes());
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
    writeAuthTokenFile (serviceOrigin(), token);
}
