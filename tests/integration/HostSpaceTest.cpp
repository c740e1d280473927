// "hostSpace" on a real X server: the plug-in window types Space into the
// host's main window (here a plain titled X window of this test process, as
// a DAW's main window would be) and takes its focus back.
#include "X11Support.h"
#include "editor/BrevantEditor.h"
#include "plugin/BrevantProcessor.h"
#include "tests/editor/MessagePump.h"
#include "tests/editor/TemporaryHome.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

namespace
{
// A top-level window of this process with its own connection, reading its
// key events as a host's main window would.
struct FakeHostWindow
{
    FakeHostWindow (const char* title, int width, int height)
    {
        display = XOpenDisplay (nullptr);
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
        if (title != nullptr)
            XStoreName (display, window, title);
        const long pid = (long) getpid();
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&pid), 1);
        XSelectInput (display, window, KeyPressMask | KeyReleaseMask | FocusChangeMask);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~FakeHostWindow()
    {
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    // Reads whatever key events arrived.
    void drain()
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if ((event.type == KeyPress || event.type == KeyRelease) && XLookupKeysym (&event.xkey, 0) == XK_space)
                (event.type == KeyPress ? presses : releases)++;
        }
    }

    ::Display* display = nullptr;
    ::Window window = 0;
    int presses = 0, releases = 0;
};
} // namespace

TEST (HostSpace, SpaceReachesTheHostsMainWindowOnce)
{
    TemporaryHome home;
    setenv ("CALYRA_SERVICE_ORIGIN", "http://127.0.0.1:9", 1); // no page needed

    FakeHostWindow mainWindow ("Arrange - Test Host", 1600, 1000);
    FakeHostWindow untitled (nullptr, 1900, 1100); // larger, but untitled: not a main window
    FakeHostWindow palette ("Mixer", 400, 300);    // titled, but smaller

    BrevantProcessor processor;
    std::unique_ptr<BrevantEditor> editor (dynamic_cast<BrevantEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    pumpMessagesUntil ([] { return false; }, 300);

    editor->sendSpaceToHost();
    pumpMessagesUntil ([&] {
        mainWindow.drain();
        return mainWindow.releases > 0;
    }, 5000);
    pumpMessagesUntil ([] { return false; }, 300); // past the focus hand-back
    mainWindow.drain();
    untitled.drain();
    palette.drain();

    EXPECT_EQ (mainWindow.presses, 1);
    EXPECT_EQ (mainWindow.releases, 1);
    EXPECT_EQ (untitled.presses + palette.presses, 0);

    editor.reset();
    unsetenv ("CALYRA_SERVICE_ORIGIN");
}
