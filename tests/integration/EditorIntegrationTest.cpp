// The editor on a real X display (run through with-xvfb.sh): the web view
// layer with its helper process on its own, the editor opened again and again
// in this process, and the built module's editor inside calyra-host.

#include "HostRun.h"
#include "JuceDisplay.h"
#include "ChildProcesses.h"
#include "TestHttpServer.h"
#include "X11Support.h"
#include "editor/BrevantEditor.h"
#include "editor/HelperWebView.h"
#include "plugin/BrevantProcessor.h"
#include "tests/editor/MessagePump.h"
#include "tests/editor/TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const char* const pageHtml = "<!doctype html><html><head><title>fixture page</title>"
                             "<style>html,body{margin:0;height:100%;background:#2e86de}</style></head>"
                             "<body><script>window.BV_loaded = true;</script></body></html>";
const juce::Colour pageColour (0xff2e86de);

bool near (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::StringArray nativeLog (const TemporaryHome& home)
{
    return juce::StringArray::fromLines (home.calyraFolder().getChildFile ("native.log").loadFileAsString().trim());
}

//==============================================================================
// The web view layer alone, in a test window.
class WebViewLayer : public testing::Test
{
protected:
    void SetUp() override
    {
        WebViewOptions options;
        options.profileFolder = home.home.getChildFile ("profile");
        options.helperExecutable = juce::File (CALYRA_WEBVIEW_PATH);
        view = std::make_unique<HelperWebView> (options);
        view->onPageLoad = [this] (const juce::String& url, bool ok, const juce::String&) { loads.add ((ok ? "loaded " : "failed ") + url); };
        view->setBounds (0, 0, 640, 400);
        view->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        view->setVisible (true);
        ASSERT_GT (view->getHelperProcessId(), 0);

        view->goToURL (server.origin() + "/fixture");
        ASSERT_TRUE (pumpMessagesUntil ([this] { return loads.size() > 0; }, 60000)) << "the page never loaded";
        ASSERT_EQ (loads[0], "loaded " + server.origin() + "/fixture");
    }

    // Evaluates the scripts one after another in one go and waits for all results.
    std::vector<WebView::Result> evaluate (const juce::StringArray& scripts)
    {
        auto results = std::make_shared<std::vector<WebView::Result>>();
        for (const auto& script : scripts)
            view->evaluateJavascript (script, [results] (const WebView::Result& r) { results->push_back (r); });
        pumpMessagesUntil ([&] { return results->size() >= (size_t) scripts.size(); }, 20000);
        return *results;
    }

    TemporaryHome home;
    TestHttpServer server { pageHtml };
    std::unique_ptr<HelperWebView> view;
    juce::StringArray loads;
};

TEST_F (WebViewLayer, ScriptsReturnTheirValues)
{
    EXPECT_TRUE (server.sawRequest ("GET /fixture HTTP/1.1")) << server.requests().joinIntoString ("\n");

    const struct
    {
        const char* script;
        const char* json; // the value as JUCE writes it back
    } cases[] = {
        { "document.title", "\"fixture page\"" },
        { "window.BV_loaded", "true" },
        { "1 + 2.5", "3.5" },
        { "({ a: [1, 'x', null, { c: false }] })", "{\"a\": [1, \"x\", null, {\"c\": false}]}" },
        { "'caf\\u00e9\\nline'", "\"caf\\u00e9\\nline\"" },
        { "undefined", "null" },
        { "var declared = 5", "null" },
        { "window.BV_queue = [{type: 'play'}]; JSON.stringify(window.BV_queue.splice(0))", "\"[{\\\"type\\\":\\\"play\\\"}]\"" },
    };

    juce::StringArray scripts;
    for (const auto& c : cases)
        scripts.add (c.script);
    const auto results = evaluate (scripts);
    ASSERT_EQ (results.size(), std::size (cases));
    for (size_t i = 0; i < results.size(); ++i)
    {
        EXPECT_TRUE (results[i].succeeded) << cases[i].script << ": " << results[i].error;
        EXPECT_EQ (juce::JSON::toString (results[i].value, true), juce::JSON::toString (juce::JSON::fromString (cases[i].json), true))
            << cases[i].script;
    }
}

TEST_F (WebViewLayer, ThrowingScriptsReturnErrors)
{
    const auto results = evaluate ({ "throw new Error('boom')", "nope.nothing", "(", "'after errors'" });
    ASSERT_EQ (results.size(), 4u);
    EXPECT_FALSE (results[0].succeeded);
    EXPECT_TRUE (results[0].error.contains ("boom")) << results[0].error;
    EXPECT_FALSE (results[1].succeeded);
    EXPECT_TRUE (results[1].error.contains ("nope")) << results[1].error;
    EXPECT_FALSE (results[2].succeeded);
    EXPECT_TRUE (results[3].succeeded);
    EXPECT_EQ (results[3].value, juce::var ("after errors"));
}

TEST_F (WebViewLayer, EvaluationsOfOneTickAreAllAnsweredInOrder)
{
    juce::StringArray scripts;
    for (int i = 0; i < 5; ++i)
        scripts.add ("window.count = (window.count || 0) + 1; [" + juce::String (i) + ", window.count]");
    // A large script, as the tick's state push with two spectra is.
    scripts.add ("var big = '" + juce::String::repeatedString ("0123456789", 20000) + "'; big.length");

    const auto results = evaluate (scripts);
    ASSERT_EQ (results.size(), 6u);
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE (results[(size_t) i].succeeded) << results[(size_t) i].error;
        EXPECT_EQ ((int) results[(size_t) i].value[0], i);
        EXPECT_EQ ((int) results[(size_t) i].value[1], i + 1);
    }
    EXPECT_EQ ((int) results[5].value, 200000);
}

TEST_F (WebViewLayer, KilledHelperTurnsPendingAndLaterEvaluationsIntoErrors)
{
    const auto pid = view->getHelperProcessId();
    std::vector<WebView::Result> results;
    view->evaluateJavascript ("1", [&] (const WebView::Result& r) { results.push_back (r); });
    ASSERT_EQ (kill (pid, SIGKILL), 0);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return view->getHelperProcessId() < 0; }, 10000));
    view->evaluateJavascript ("2", [&] (const WebView::Result& r) { results.push_back (r); });
    view->goToURL (server.origin() + "/again"); // ignored
    ASSERT_TRUE (pumpMessagesUntil ([&] { return results.size() == 2; }));

    for (const auto& result : results)
    {
        EXPECT_FALSE (result.succeeded);
        EXPECT_TRUE (result.error.contains ("killed by signal 9")) << result.error;
    }
    EXPECT_EQ (waitpid (pid, nullptr, WNOHANG), -1); // reaped: no zombie left

    const auto log = nativeLog (home);
    ASSERT_EQ (log.size(), 1);
    EXPECT_TRUE (log[0].endsWith ("  web view: helper closed its socket; the helper was killed by signal 9")) << log[0];
}

//==============================================================================
// Counts what a leak would leave behind in this process.
struct ProcessResources
{
    int fileDescriptors = 0, threads = 0, children = 0;

    static ProcessResources now()
    {
        ProcessResources r;
        r.fileDescriptors = juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
        r.threads = juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
        r.children = childProcesses().size();
        return r;
    }
};

TEST (EditorWindowOnDisplay, OpensAndClosesTwentyTimesWithoutLeaks)
{
    TemporaryHome home;
    TestHttpServer server { pageHtml };
    setenv ("CALYRA_SERVICE_ORIGIN", server.origin().toRawUTF8(), 1);
    BrevantProcessor processor;

    // The editor finds the helper beside this binary, as the module does in its bundle.
    const auto openAndClose = [&]
    {
        auto editor = std::make_unique<BrevantEditor> (processor);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        auto* view = dynamic_cast<HelperWebView*> (editor->webView.get());
        bool loaded = false;
        view->onPageLoad = [&, editorsOwn = view->onPageLoad] (const juce::String& url, bool ok, const juce::String& error)
        {
            editorsOwn (url, ok, error);
            loaded = ok;
        };
        const bool shown = pumpMessagesUntil ([&] { return loaded && view->getNumChildComponents() == 1; }, 60000);
        const bool helperRan = view->getHelperProcessId() > 0 && childProcesses().joinIntoString ("\n").contains ("/calyra-webview ");
        editor.reset();
        return shown && helperRan;
    };

    ASSERT_TRUE (openAndClose()) << nativeLog (home).joinIntoString ("\n");
    pumpMessagesUntil ([] { return false; }, 200);
    const auto before = ProcessResources::now();
    EXPECT_EQ (before.children, 0);

    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE (openAndClose()) << "opening " << i;
        EXPECT_EQ (ProcessResources::now().children, 0) << "after closing " << i;
    }
    pumpMessagesUntil ([] { return false; }, 200);

    const auto after = ProcessResources::now();
    EXPECT_EQ (after.fileDescriptors, before.fileDescriptors);
    EXPECT_EQ (after.threads, before.threads);
    EXPECT_TRUE (server.sawRequest ("GET /?plugin=1 HTTP/1.1")) << server.requests().joinIntoString ("\n");
    // Each opening notes its page load; nothing else is logged.
    juce::StringArray others;
    for (const auto& line : nativeLog (home))
        if (! line.contains ("page: loaded http://127.0.0.1"))
            others.add (line);
    EXPECT_EQ (others.size(), 0) << others.joinIntoString ("\n");
    unsetenv ("CALYRA_SERVICE_ORIGIN");
}

// The value of a script in the page, as text; waits for it.
juce::String evaluateNow (WebView& view, const juce::String& script)
{
    auto answer = std::make_shared<std::optional<juce::String>>();
    view.evaluateJavascript (script, [answer] (const WebView::Result& r)
    {
        *answer = r.succeeded ? r.value.toString() : "error: " + r.error;
    });
    pumpMessagesUntil ([&] { return answer->has_value(); }, 5000);
    return answer->value_or ("no answer");
}

// A GTK-based DAW dies of the first X error, so an editor shrunk to nothing
// (or shown at zero size first, as with two editors open at once) must not
// configure any X window with a zero width or height.
TEST (EditorWindowOnDisplay, SizesDownToNothingRaiseNoXError)
{
    TemporaryHome home;
    TestHttpServer server { pageHtml };
    setenv ("CALYRA_SERVICE_ORIGIN", server.origin().toRawUTF8(), 1);
    BrevantProcessor processor;

    // The DAW's window, in which the plug-in's editor is a child.
    juce::Component daw;
    daw.setBounds (0, 0, 1300, 900);
    daw.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    daw.setVisible (true);
    auto editor = std::make_unique<BrevantEditor> (processor);
    daw.addAndMakeVisible (*editor);
    auto* view = dynamic_cast<HelperWebView*> (editor->webView.get());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return view->getNumChildComponents() == 1; }, 60000));
    pumpMessagesUntil ([] { return false; }, 300);

    const int before = xErrorsSeen();
    const struct
    {
        int width, height;
    } sizes[] = { { 900, 60 }, { 900, 45 }, { 900, 44 }, { 900, 43 }, { 900, 20 }, { 900, 1 }, { 900, 0 }, { 60, 600 },
                  { 30, 600 }, { 1, 600 },  { 0, 600 },  { 0, 0 },    { 1, 1 },    { 60, 60 }, { 1180, 760 } };
    for (const auto& size : sizes)
    {
        editor->setSize (size.width, size.height);
        pumpMessagesUntil ([] { return false; }, 100);
        syncJuceDisplay();
        pumpMessagesUntil ([] { return false; }, 20);
        EXPECT_EQ (xErrorsSeen(), before) << "after resizing to " << size.width << "x" << size.height;
    }

    // Back at full size, the page fills its area again.
    ASSERT_EQ (view->getNumChildComponents(), 1);
    EXPECT_TRUE (view->isVisible());
    EXPECT_EQ (view->getChildComponent (0)->getBounds(), juce::Rectangle<int> (0, 0, 1180, 716));
    editor.reset();
    unsetenv ("CALYRA_SERVICE_ORIGIN");
}

// The service is not running when the window opens: the window says so (not
// the engine's own error page), and picks the service up once it starts.
TEST (EditorWindowOnDisplay, ExplainsAMissingServiceAndShowsThePageOnceItStarts)
{
    TemporaryHome home;
    int port = 0;
    {
        juce::StreamingSocket probe; // a port nothing listens on once it is closed
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        port = probe.getBoundPort();
    }
    const auto origin = "http://127.0.0.1:" + juce::String (port);
    setenv ("CALYRA_SERVICE_ORIGIN", origin.toRawUTF8(), 1);
    BrevantProcessor processor;

    const auto opened = juce::Time::getMillisecondCounterHiRes();
    auto editor = std::make_unique<BrevantEditor> (processor);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    auto& view = *editor->webView;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return evaluateNow (view, "document.title") == "Calyra: service not reachable"; }, 30000))
        << evaluateNow (view, "document.title");
    EXPECT_EQ (evaluateNow (view, "document.getElementById('origin').textContent"), origin);
    EXPECT_TRUE (evaluateNow (view, "document.body.textContent").contains ("scripts/start-service.sh"));

    // The service starts ten seconds after the window opened.
    pumpMessagesUntil ([] { return false; }, (int) std::max (0.0, opened + 10000.0 - juce::Time::getMillisecondCounterHiRes()));
    TestHttpServer server { pageHtml, port };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return evaluateNow (view, "String(window.BV_loaded)") == "true"; }, 20000));
    std::cout << "the page showed " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started)
              << " ms after the service started\n";
    EXPECT_TRUE (server.sawRequest ("GET /?plugin=1 HTTP/1.1"));

    // The page's own script runs before its load has finished.
    const auto log = [&] { return nativeLog (home).joinIntoString ("\n"); };
    EXPECT_TRUE (pumpMessagesUntil ([&] { return log().contains ("page: loaded after "); }, 5000)) << log();
    EXPECT_TRUE (log().contains ("page: cannot load " + origin + "/?plugin=1")) << log();
    editor.reset();
    unsetenv ("CALYRA_SERVICE_ORIGIN");
}

//==============================================================================
// The built module in calyra-host, as a person trying it without a DAW would.
TEST (EditorInHost, ShowsThePageFromTheServiceWhileAudioRuns)
{
    TemporaryHome home;
    TestHttpServer server { pageHtml };
    const juce::File helper = juce::File (CALYRA_MODULE_PATH).getSiblingFile ("calyra-webview");
    const juce::File artifacts (CALYRA_ARTIFACTS_DIR);
    artifacts.createDirectory();
    const auto screenshot = artifacts.getChildFile ("editor-in-host.png");
    screenshot.deleteFile();

    // One second of noise, looped by the host's audio thread.
    const auto source = noise (2, 48000, 7, 0.5f);
    const auto input = home.home.getChildFile ("in.wav"), output = home.home.getChildFile ("out.wav"), state = home.home.getChildFile ("state.bin");
    writeWav (input, source, 48000.0);

    const auto run = runHost ({ "editor", bundle().getFullPathName(), "--after-page", "--seconds", "4", "--in", input.getFullPathName(), "--out",
                                output.getFullPathName(), "--state-out", state.getFullPathName(), "--screenshot",
                                screenshot.getFullPathName() },
                              server.origin());
    const auto& transcript = run.output;
    ASSERT_EQ (run.exitCode, 0) << transcript;

    EXPECT_TRUE (server.sawRequest ("GET /?plugin=1 HTTP/1.1")) << server.requests().joinIntoString ("\n");
    EXPECT_TRUE (transcript.contains (" " + helper.getFullPathName() + " ")) << "the helper did not run from the bundle:\n" << transcript;
    EXPECT_TRUE (transcript.contains ("editor closed; child processes left: 0")) << transcript;

    // The page fills the window above the strip, which shows the editor's background.
    const auto image = juce::ImageFileFormat::loadFrom (screenshot);
    ASSERT_TRUE (image.isValid()) << transcript;
    EXPECT_EQ (image.getWidth(), 1180);
    EXPECT_EQ (image.getHeight(), 760);
    EXPECT_TRUE (near (image.getPixelAt (590, 300), pageColour)) << image.getPixelAt (590, 300).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (1000, 740), juce::Colour (0xff211d18))) << image.getPixelAt (1000, 740).toDisplayString (true);

    // Audio ran meanwhile: the project passes through unchanged, looped.
    const auto out = readWav (output);
    ASSERT_EQ (out.getNumChannels(), 2);
    EXPECT_GE (out.getNumSamples(), 4 * 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < std::min (out.getNumSamples(), 3 * 48000); i += 97)
            ASSERT_EQ (out.getSample (c, i), source.getSample (c, i % 48000)) << "channel " << c << " sample " << i;

    EXPECT_TRUE (state.existsAsFile());
    EXPECT_EQ (state.getSize(), 0); // the page sent no saved state
}

// As a GTK-based DAW hosts it: two instances with an editor each, resized
// without asking the plug-in down to nothing and back. Any X error fails
// calyra-host's run.
TEST (EditorInHost, TwoEditorsSizedDownToNothingRaiseNoXError)
{
    TemporaryHome home;
    TestHttpServer server { pageHtml };
    const auto run = runHost ({ "editor", bundle().getFullPathName(), "--after-page", "--seconds", "5", "--instances", "2", "--resize",
                                "900x60@0.5,900x45@0.8,900x44@1.1,900x20@1.4,900x1@1.7,900x0@2,60x600@2.3,1x600@2.6,"
                                "0x600@2.9,0x0@3.2,1x1@3.5,1180x760@3.8" },
                              server.origin());
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("X error")) << run.output;
    EXPECT_TRUE (run.output.contains ("resized to 0x0")) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output);
    EXPECT_EQ (std::count (lines.begin(), lines.end(), "editor open: 1180x760"), 2) << run.output;
    EXPECT_TRUE (run.output.contains ("editor closed; child processes left: 0")) << run.output;
}
} // namespace
