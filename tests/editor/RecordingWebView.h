#pragma once

#include "editor/WebView.h"

// A web view without a page: it keeps every script the editor evaluates, every
// address it is sent to and every document it is asked to show.
class RecordingWebView : public WebView
{
public:
    void goToURL (const juce::String& url) override { urls.add (url); }
    void showHtml (const juce::String& html) override { documents.add (html); }
    void evaluateJavascript (const juce::String& script, ResultCallback) override { scripts.add (script); }

    juce::StringArray scripts, urls, documents;
};
