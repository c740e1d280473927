#pragma once

// Other processes' windows and children, for tests that start programs on the
// private X server and watch them.
#include "ChildProcesses.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <sys/types.h>

// A mapped top-level window of the process with the title, or 0.
// Windows of other clients may go between listing and asking: the errors that
// race gives are the lookup's own and are ignored while it runs.
inline int ignoreXError (::Display*, XErrorEvent*)
{
    return 0;
}

inline unsigned long windowOf (pid_t pid, const juce::String& title)
{
    const auto previousHandler = XSetErrorHandler (ignoreXError);
    ::Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        XSetErrorHandler (previousHandler);
        return 0;
    }
    unsigned long found = 0;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const ::Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            ::Atom type = 0;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;
            const bool ours = XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                                  &remaining, &data)
                                  == Success
                              && data != nullptr && items == 1 && *reinterpret_cast<long*> (data) == pid;
            if (data != nullptr)
                XFree (data);
            // WM_NAME in whatever encoding the window set it (JUCE: UTF8_STRING).
            XTextProperty name {};
            if (ours && XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
            {
                if (juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), (int) name.nitems) == title)
                    found = children[i];
            }
            if (name.value != nullptr)
                XFree (name.value);
        }
        if (children != nullptr)
            XFree (children);
    }
    XSync (display, False);
    XCloseDisplay (display);
    XSetErrorHandler (previousHandler);
    return found;
}

// Processes whose parent is pid and whose program is called name.
inline int childrenNamed (pid_t pid, const juce::String& name)
{
    int count = 0;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;
        const auto fields = procStatFields (entry);
        if (fields.size() > 1 && fields[1].getIntValue() == pid
            && entry.getChildFile ("comm").loadFileAsString().trim() == name.substring (0, 15))
            ++count;
    }
    return count;
}

inline bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 100)
    {
        if (condition())
            return true;
        juce::Thread::sleep (100);
    }
    return condition();
}
