// The LV2 bundle's window in an LV2 host (calyra-lv2host: lilv and the X11 UI
// embedded in the host's own window, idle calls from its UI thread, audio on
// a thread of its own): the page's helper is found beside libCalyra.so and
// runs while the window is open, the window shows it, nothing is left when it
// closes, and no X error happens on the way.

#include <gtest/gtest.h> // before Xlib's macros

#include "TestHttpServer.h"
#include "X11Support.h"
#include "tests/integration/ProcessWindows.h"

#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Asks the server for /ticked once the editor's fifth tick has reached it.
const char* const tickingPage = "<!doctype html><html><body style='background:#2a6f97'>the page<script>"
                                "var ticks = 0; window.BV_setHostGrid = function () { if (++ticks == 5) fetch ('/ticked'); };"
                                "</script></body></html>";
} // namespace

TEST (Lv2Editor, OpensInAnLv2HostAndClosesLeavingNothing)
{
    TestHttpServer server { tickingPage };
    const auto output = juce::File::createTempFile ("lv2editor.txt");
    const pid_t pid = fork();
    ASSERT_GE (pid, 0);
    if (pid == 0)
    {
        const int fd = open (output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2 (fd, STDOUT_FILENO);
        dup2 (fd, STDERR_FILENO);
        setenv ("CALYRA_SERVICE_ORIGIN", server.origin().toRawUTF8(), 1);
        execl (CALYRA_LV2HOST_PATH, "calyra-lv2host", "editor", CALYRA_LV2_BUNDLE, "--seconds", "8", (char*) nullptr);
        _exit (127);
    }

    unsigned long window = 0;
    EXPECT_TRUE (waitFor ([&] { return (window = windowOf (pid, "calyra-lv2host")) != 0; }, 15000));
    EXPECT_TRUE (waitFor ([&] { return childrenNamed (pid, "calyra-webview") == 1; }, 15000)) << "the page's helper is not running";
    EXPECT_TRUE (waitFor ([&] { return server.sawRequest ("GET /?plugin=1 HTTP/1.1"); }, 15000)) << "the page was not asked for";
    EXPECT_TRUE (waitFor ([&] { return server.sawRequest ("GET /ticked HTTP/1.1"); }, 15000)) << "the editor's ticks do not reach the page";
    if (window != 0)
    {
        // The plug-in's window covers the host's plain background.
        juce::Thread::sleep (1500);
        const auto shot = captureWindow (window);
        std::set<uint32_t> colours (shot.pixels.begin(), shot.pixels.end());
        EXPECT_GT (colours.size(), 4u) << shot.error;
        EXPECT_GT (std::count_if (shot.pixels.begin(), shot.pixels.end(), [] (uint32_t p) { return (p & 0xffffff) != 0x202020; }),
                   (long) shot.pixels.size() / 2);
    }

    int status = -1;
    EXPECT_TRUE (waitFor ([&] { return waitpid (pid, &status, WNOHANG) == pid; }, 30000));
    const auto said = output.loadFileAsString();
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << said;
    EXPECT_TRUE (said.contains ("helpers while open: 1")) << said;
    EXPECT_TRUE (said.contains ("helpers left: 0")) << said;
    EXPECT_TRUE (said.contains ("x errors: 0")) << said;
    output.deleteFile();
}
