#include "X11Support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace
{
// Position of a mask's lowest bit and its width, to widen a channel to 8 bits.
uint32_t channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long value = (pixel & mask) >> shift, max = mask >> shift;
    return (uint32_t) (value * 255 / max);
}

std::atomic<int> xErrors { 0 };

int countError (Display*, XErrorEvent* error)
{
    ++xErrors;
    // Xlib must not be called back from its error handler: codes only.
    std::fprintf (stderr, "X error: code %d, request %d.%d, resource 0x%lx\n", (int) error->error_code,
                  (int) error->request_code, (int) error->minor_code, (unsigned long) error->resourceid);
    return 0;
}
} // namespace

void countXErrors()
{
    XSetErrorHandler (countError);

    // A bare X server (the tests' Xvfb) has none of the atoms a desktop's
    // window manager makes, and JUCE names some of them in requests without
    // checking: errors that no desktop raises. Made here, as a window manager
    // would, so that only real faults are counted.
    // The connection stays open: an X server with no client left resets,
    // and its atoms go with it.
    static Display* const display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                              "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS" })
        XInternAtom (display, name, False);
    XSync (display, False);
}

int xErrorsSeen()
{
    return xErrors.load();
}

bool clickInWindow (unsigned long window, int x, int y)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ::Window child = 0;
    int rootX = 0, rootY = 0;
    const bool ok = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor)
                    && XTranslateCoordinates (display, (::Window) window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
    if (ok)
    {
        XTestFakeMotionEvent (display, DefaultScreen (display), rootX, rootY, CurrentTime);
        XSync (display, False);
        XTestFakeButtonEvent (display, 1, True, 30);
        XTestFakeButtonEvent (display, 1, False, 30);
        XSync (display, False);
    }
    XCloseDisplay (display);
    return ok;
}

bool typeKeys (const std::string& text)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    bool ok = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor);
    for (size_t i = 0; ok && i < text.size(); ++i)
    {
        const char c = text[i];
        const KeySym keysym = c == '\n' ? XK_Return : (KeySym) (unsigned char) c; // Latin-1 keysyms are their codes
        const KeyCode code = XKeysymToKeycode (display, keysym);
        if (code == 0)
        {
            ok = false;
            break;
        }
        // Characters that need Shift on this keyboard get it.
        const bool shifted = XkbKeycodeToKeysym (display, code, 0, 0) != keysym;
        const KeyCode shift = XKeysymToKeycode (display, XK_Shift_L);
        if (shifted)
            XTestFakeKeyEvent (display, shift, True, 0);
        XTestFakeKeyEvent (display, code, True, 20);
        XTestFakeKeyEvent (display, code, False, 20);
        if (shifted)
            XTestFakeKeyEvent (display, shift, False, 0);
        XSync (display, False);
    }
    XCloseDisplay (display);
    return ok;
}

ScreenCapture captureWindow (unsigned long window)
{
    ScreenCapture capture;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        capture.error = "cannot open the display";
        return capture;
    }

    // Read from the root window, so child windows of other clients are included.
    XWindowAttributes attributes {};
    ::Window child = 0;
    int x = 0, y = 0;
    const auto root = DefaultRootWindow (display);
    if (XGetWindowAttributes (display, (::Window) window, &attributes) == 0
        || ! XTranslateCoordinates (display, (::Window) window, root, 0, 0, &x, &y, &child))
    {
        capture.error = "no such window";
        XCloseDisplay (display);
        return capture;
    }

    const int screenWidth = DisplayWidth (display, DefaultScreen (display));
    const int screenHeight = DisplayHeight (display, DefaultScreen (display));
    const int left = std::max (0, x), top = std::max (0, y);
    capture.width = std::min (x + attributes.width, screenWidth) - left;
    capture.height = std::min (y + attributes.height, screenHeight) - top;
    XImage* image = capture.width > 0 && capture.height > 0
                        ? XGetImage (display, root, left, top, (unsigned) capture.width, (unsigned) capture.height, AllPlanes, ZPixmap)
                        : nullptr;
    if (image == nullptr || image->red_mask == 0)
    {
        capture.error = "cannot read the window's pixels (a true-colour screen is needed)";
        capture.width = capture.height = 0;
    }
    else
    {
        capture.pixels.resize ((size_t) capture.width * (size_t) capture.height);
        for (int row = 0; row < capture.height; ++row)
            for (int column = 0; column < capture.width; ++column)
            {
                const auto pixel = XGetPixel (image, column, row);
                capture.pixels[(size_t) row * (size_t) capture.width + (size_t) column]
                    = 0xff000000u | channel (pixel, image->red_mask) << 16 | channel (pixel, image->green_mask) << 8
                      | channel (pixel, image->blue_mask);
            }
    }
    if (image != nullptr)
        XDestroyImage (image);
    XCloseDisplay (display);
    return capture;
}
