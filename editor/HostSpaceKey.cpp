// "hostSpace" on Linux: the page has the keyboard, but Space belongs to the
// host's transport. Find the host's main window (the largest visible, titled,
// unowned top-level window of this process other than the plug-in's own),
// type Space into it through the XTest extension, then give the plug-in
// window its focus back. An application with a transport of its own (the
// standalone one) takes Space itself.

#include "editor/BrevantEditor.h"
#include "plugin/BrevantProcessor.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xatom.h>
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
 #include <X11/extensions/XTest.h>
 #include <X11/keysym.h>
 #include <unistd.h>

namespace
{
constexpr int focusBackDelayMs = 140;

struct DisplayConnection
{
    DisplayConnection() : display (XOpenDisplay (nullptr)) {}
    ~DisplayConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    ::Display* display;
};

// The window itself when it is a child of the root, else its root-level ancestor.
::Window topLevelOf (::Display* display, ::Window window)
{
    while (window != 0)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree (children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
    return 0;
}

// One property of a window, as raw items; empty when absent.
std::vector<unsigned char> property (::Display* display, ::Window window, const char* name, ::Atom type, int& format, unsigned long& items)
{
    std::vector<unsigned char> value;
    ::Atom actualType = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    items = 0;
    if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1 << 16, False, type, &actualType, &format,
                            &items, &remaining, &data) == Success
        && data != nullptr)
    {
        const size_t bytes = format == 32 ? items * sizeof (long) : items * (size_t) format / 8;
        value.assign (data, data + bytes);
        XFree (data);
    }
    return value;
}

long windowPid (::Display* display, ::Window window)
{
    int format = 0;
    unsigned long items = 0;
    const auto value = property (display, window, "_NET_WM_PID", XA_CARDINAL, format, items);
    return items > 0 && format == 32 ? *reinterpret_cast<const long*> (value.data()) : -1;
}

bool hasTitle (::Display* display, ::Window window)
{
    int format = 0;
    unsigned long items = 0;
    if (! property (display, window, "_NET_WM_NAME", XInternAtom (display, "UTF8_STRING", False), format, items).empty() && items > 0)
        return true;
    // WM_NAME in whatever encoding the window set it.
    XTextProperty name {};
    const bool titled = XGetWMName (display, window, &name) != 0 && name.value != nullptr && name.nitems > 0;
    if (name.value != nullptr)
        XFree (name.value);
    return titled;
}

// The windows a window manager manages, or the root's children without one.
std::vector<::Window> topLevelWindows (::Display* display)
{
    const ::Window root = DefaultRootWindow (display);
    int format = 0;
    unsigned long items = 0;
    const auto clients = property (display, root, "_NET_CLIENT_LIST", XA_WINDOW, format, items);
    std::vector<::Window> windows;
    if (items > 0 && format == 32)
    {
        const auto* ids = reinterpret_cast<const long*> (clients.data());
        windows.assign (ids, ids + items);
        return windows;
    }

    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr)
    {
        windows.assign (children, children + count);
        XFree (children);
    }
    return windows;
}

::Window hostMainWindow (::Display* display, ::Window editorTop)
{
    const long pid = (long) getpid();
    ::Window best = 0;
    long long bestArea = 0;
    for (const auto window : topLevelWindows (display))
    {
        if (window == editorTop || topLevelOf (display, window) == editorTop || windowPid (display, window) != pid)
            continue;

        XWindowAttributes attributes {};
        ::Window owner = 0;

        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable
            || XGetTransientForHint (display, window, &owner) != 0 || ! hasTitle (display, window))
            continue;

        // On equal areas the first one found stays.
        const long long area = (long long) attributes.width * attributes.height;
        if (area > bestArea)
        {
            best = window;
            bestArea = area;
        }
    }
    return best;
}

::Window editorTopLevel (::Display* display, juce::Component& editor)
{
    auto* peer = editor.getPeer();
    return peer != nullptr ? topLevelOf (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle()) : 0;
}
} // namespace

void BrevantEditor::sendSpaceToHost()
{
    if (processor.ownTransportToggle)
    {
        processor.ownTransportToggle();
        return;
    }

    DisplayConnection connection;
    auto* display = connection.display;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (display == nullptr || ! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
        return;

    const ::Window editorTop = editorTopLevel (display, *this);
    const ::Window host = hostMainWindow (display, editorTop);
    if (host == 0)
        return;

    XRaiseWindow (display, host);
    XSetInputFocus (display, host, RevertToParent, CurrentTime);
    const auto space = XKeysymToKeycode (display, XK_space);
    XTestFakeKeyEvent (display, space, True, CurrentTime);
    XTestFakeKeyEvent (display, space, False, CurrentTime);
    XSync (display, False);

    if (editorTop == 0)
        return;

    juce::Timer::callAfterDelay (focusBackDelayMs, [editor = juce::Component::SafePointer<BrevantEditor> (this)] {
        if (editor == nullptr)
            return;
        DisplayConnection again;
        if (again.display == nullptr)
            return;
        if (const auto top = editorTopLevel (again.display, *editor))
        {
            XSetInputFocus (again.display, top, RevertToParent, CurrentTime);
            XSync (again.display, False);
        }
    });
}

#else
void BrevantEditor::sendSpaceToHost()
{
    if (processor.ownTransportToggle)
        processor.ownTransportToggle();
}
#endif
