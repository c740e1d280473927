#pragma once

#include "editor/WebView.h"

// A web view without a page: it keeps every script the editor evaluates.
class RecordingWebView : public WebView
{
public:
    void goToURL (const juce::String&) override {}
    void evaluateJavascript (const juce::String& script, ResultCallback) override { scripts.add (script); }

    juce::StringArray scripts;
};
