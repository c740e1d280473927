// The standalone application on a private X server with no sound card: it
// starts, shows its window with the plug-in's page (the web view helper found
// beside it and running), and on SIGTERM closes cleanly, leaving no helper
// behind and its settings (the mix file among them) saved.

#include <gtest/gtest.h> // before Xlib's macros

#include "TestHttpServer.h"
#include "X11Support.h"
#include "tests/integration/HostRun.h"
#include "tests/integration/ProcessWindows.h"

#include <juce_graphics/juce_graphics.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>


namespace
{
// Asks the server for /ticked once the editor's fifth tick has reached it.
const char* const tickingPage = "<!doctype html><html><body style='background:#2a6f97'>the page<script>"
                                "var ticks = 0; window.BV_setHostGrid = function () { if (++ticks == 5) fetch ('/ticked'); };"
                                "</script></body></html>";

void saveScreenshot (const ScreenCapture& shot, const char* name)
{
    if (shot.width <= 0 || shot.height <= 0)
        return;
    juce::Image image (juce::Image::ARGB, shot.width, shot.height, false);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            image.setPixelAt (x, y, juce::Colour (shot.pixels[(size_t) (y * shot.width + x)] | 0xff000000u));
    const juce::File artifacts (CALYRA_ARTIFACTS_DIR);
    artifacts.createDirectory();
    juce::FileOutputStream out (artifacts.getChildFile (name));
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
} // namespace

TEST (StandaloneApp, ShowsItsWindowAndQuitsCleanlyOnRequest)
{
    const auto home = juce::File::createTempFile ("standalone-home");
    ASSERT_TRUE (home.createDirectory());
    const auto mix = home.getChildFile ("bounce.wav");
    writeWav (mix, noise (2, 48000, 7, 0.5f), 48000.0);
    const auto settings = home.getChildFile ("standalone.settings");

    for (const bool audio : { false, true })
    {
        TestHttpServer server { tickingPage };
        const pid_t pid = fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            setenv ("CALYRA_SERVICE_ORIGIN", server.origin().toRawUTF8(), 1);
            const auto mixPath = mix.getFullPathName().toStdString(), settingsPath = settings.getFullPathName().toStdString();
            if (audio)
                execl (CALYRA_STANDALONE_PATH, "calyra", "--mix", mixPath.c_str(), "--settings", settingsPath.c_str(), (char*) nullptr);
            else
                execl (CALYRA_STANDALONE_PATH, "calyra", "--no-audio", "--mix", mixPath.c_str(), "--settings", settingsPath.c_str(),
                       (char*) nullptr);
            _exit (127);
        }

        EXPECT_TRUE (waitFor ([&] { return windowOf (pid, "Calyra") != 0; }, 30000)) << "no window (audio " << audio << ")";
        EXPECT_TRUE (waitFor ([&] { return childrenNamed (pid, "calyra-webview") == 1; }, 15000)) << "the page's helper is not running";
        EXPECT_TRUE (waitFor ([&] { return server.sawRequest ("GET /?plugin=1 HTTP/1.1"); }, 15000)) << "the page was not asked for";
        EXPECT_TRUE (waitFor ([&] { return server.sawRequest ("GET /ticked HTTP/1.1"); }, 15000)) << "the editor's ticks do not reach the page";
        // JUCE may replace the first window it maps while the application
        // starts: the one to capture is the window there once the page runs.
        if (const auto window = windowOf (pid, "Calyra"); window != 0)
        {
            juce::Thread::sleep (500);
            const auto shot = captureWindow (window);
            EXPECT_GE (shot.width, 720) << shot.error;
            EXPECT_GE (shot.height, 480);
            saveScreenshot (shot, audio ? "standalone.png" : "standalone-no-audio.png");
        }

        ASSERT_EQ (kill (pid, SIGTERM), 0);
        int status = -1;
        const bool ended = waitFor ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, 15000);
        if (! ended)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
        EXPECT_TRUE (ended) << "still running 15 s after SIGTERM";
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
        EXPECT_EQ (childrenNamed (pid, "calyra-webview"), 0);

        const auto saved = settings.loadFileAsString();
        EXPECT_TRUE (saved.contains (mix.getFullPathName())) << saved;
        EXPECT_TRUE (saved.contains ("pageState")) << saved;
    }
    EXPECT_FALSE (home.getChildFile (".config/Calyra/native.log").loadFileAsString().contains ("helper not found"));
    home.deleteRecursively();
}
