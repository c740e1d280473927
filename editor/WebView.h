#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The page's web view as the editor sees it, whichever engine shows the page:
// load a URL, evaluate a script, and receive the script's value or error in a
// callback on the message thread. Each platform supplies one implementation
// through createWebView.
class WebView : public juce::Component
{
public:
    // A script's outcome: its value (JSON-compatible: undefined arrives as a
    // void var) or, when it threw or could not run, an error message.
    struct Result
    {
        bool succeeded = false;
        juce::var value;
        juce::String error;
    };
    using ResultCallback = std::function<void (const Result&)>;

    // Navigates to the page.
    virtual void goToURL (const juce::String& url) = 0;

    // Shows this document (no address of its own, no access to any page's
    // storage) in place of the page, e.g. to say why the page is missing.
    virtual void showHtml (const juce::String& html) = 0;

    // Called on the message thread when a navigation finished: loaded, or
    // not, with the engine's reason. Documents shown by showHtml report
    // "about:blank".
    std::function<void (const juce::String& url, bool loaded, const juce::String& error)> onPageLoad;

    // Runs the script in the page. The callback is called exactly once, on the
    // message thread and never from inside this call, unless the web view is
    // destroyed first; results of one web view arrive in the order evaluated.
    virtual void evaluateJavascript (const juce::String& script, ResultCallback callback) = 0;
};

struct WebViewOptions
{
    juce::File profileFolder;          // cookies, storage and cache of this view only
    bool autoplayWithoutGesture = false; // media may start without a click in the page
    juce::File helperExecutable;       // Linux: empty means calyra-webview beside the plug-in module
};

std::unique_ptr<WebView> createWebView (const WebViewOptions& options);
