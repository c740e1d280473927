#pragma once

#include "editor/HelperProtocol.h"
#include "editor/WebView.h"

#if JUCE_LINUX || JUCE_BSD

#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <sys/types.h>
#include <vector>

// The Linux web view: a WebKitGTK view in the helper process calyra-webview,
// embedded into this component by X11 window id (XEmbed). The helper is
// started with the component and ends when it is destroyed.
//
// If the helper cannot start or dies, the component stays usable: every
// outstanding and later evaluation fails with an error, the reason goes to the
// native log once, and the host is never signalled (writes use MSG_NOSIGNAL).
class HelperWebView final : public WebView,
                            private juce::AsyncUpdater,
                            private juce::Timer
{
public:
    explicit HelperWebView (const WebViewOptions& options);
    ~HelperWebView() override;

    void goToURL (const juce::String& url) override;
    void showHtml (const juce::String& html) override;
    void evaluateJavascript (const juce::String& script, ResultCallback callback) override;

    // The helper's process id while it runs, else -1.
    pid_t getHelperProcessId() const { return helperPid; }

    void resized() override;
    void visibilityChanged() override;

private:
    void placeEmbedded();
    void start (const WebViewOptions& options);
    void readFromHelper();
    void handleReply (const HelperProtocol::Reply& reply);
    void send (const std::string& line);
    void flushOutgoing();
    void helperGone (const juce::String& reason);
    juce::String endHelper();
    void failLater (ResultCallback callback);

    void handleAsyncUpdate() override;
    void timerCallback() override;

    int socket = -1;
    pid_t helperPid = -1;
    juce::String failure; // why the helper is not running; empty while it runs
    std::shared_ptr<HelperWebView*> alive;

    HelperProtocol::LineReader incoming;
    std::string outgoing;
    juce::int64 nextId = 1;
    std::map<juce::int64, ResultCallback> pending;
    std::vector<ResultCallback> failed; // answered with `failure` on the next message loop pass

    std::unique_ptr<juce::XEmbedComponent> embedded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelperWebView)
};

#endif
