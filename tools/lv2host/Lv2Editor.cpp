// calyra-lv2host editor: the plug-in's X11 UI embedded in a window of ours,
// as LV2 DAWs embed it (instance access, a parent window, URID map, options,
// the resize feature, idle calls from the host's UI thread), with the
// plug-in running on an audio thread of its own meanwhile.

#include "Lv2Editor.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Counts the X errors of every display connection in the process once runEditor installs
// countError; the count is printed at the end and turns an otherwise clean run into exit status 3.
std::atomic<int> xErrors { 0 };

// Returning 0 lets the process go on after an X error, where Xlib's default handler would exit;
// each error is described on stderr with its request codes.
int countError (::Display* display, XErrorEvent* event)
{
    char text[256] = {};
    XGetErrorText (display, event->error_code, text, sizeof (text));
    std::fprintf (stderr, "X error: %s (request %d.%d)\n", text, event->request_code, event->minor_code);
    ++xErrors;
    return 0;
}

// Children of this process running the given program.
int childrenNamed (const std::string& name)
{
    // Scans /proc for live children of this process by command name, reading each process's stat
    // line.
    int count = 0;
    DIR* proc = opendir ("/proc");
    if (proc == nullptr)
        return 0;
    const std::string self = std::to_string (getpid());
    while (auto* entry = readdir (proc))
    {
        // Only directories named by digits are processes.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream stat (std::string ("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline (stat, line);
        // The command name sits between the first '(' and the last ')', since the name itself may
        // hold parentheses or spaces.
        const auto close = line.rfind (')');
        const auto open = line.find ('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        const std::string comm = line.substr (open + 1, close - open - 1);
        char state = 0;
        long parent = 0;
        // After the name come the state and the parent id; zombies ('Z') have exited but are not
        // yet reaped, so they are not counted. The kernel keeps at most 15 characters of a command
        // name, hence the cut: "calyra-webview" has 14, so it is compared whole.
        if (std::sscanf (line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && std::to_string (parent) == self
            && comm == name.substr (0, 15) && state != 'Z')
            ++count;
    }
    closedir (proc);
    return count;
}

// What the UI's resize feature acts on: this editor's window on this editor's connection.
struct ResizeTarget
{
    ::Display* display;
    ::Window window;
};

// Called by the UI to ask for a new size of the parent window; sizes of zero or less are ignored,
// and 0 is returned either way.
int resizeWindow (LV2UI_Feature_Handle handle, int width, int height)
{
    auto* target = static_cast<ResizeTarget*> (handle);
    if (width > 0 && height > 0)
        XResizeWindow (target->display, target->window, (unsigned) width, (unsigned) height);
    return 0;
}
} // namespace

int runEditor (Lv2Host& host, double seconds)
{
    // Installed before the display is opened, so errors from this connection and from any
    // connection the plug-in's UI opens are counted.
    XSetErrorHandler (countError);
    ::Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display\n");
        return 2;
    }

    const LilvPlugin* plugin = host.plugin();
    const LilvUI* ui = nullptr;
    const LilvUIs* uis = lilv_plugin_get_uis (plugin);
    LilvNode* x11Class = lilv_new_uri (host.world(), LV2_UI__X11UI);
    // When the plug-in lists several X11 UIs, the last one in lilv's order is used.
    LILV_FOREACH (uis, i, uis)
    {
        if (lilv_ui_is_a (lilv_uis_get (uis, i), x11Class))
            ui = lilv_uis_get (uis, i);
    }
    lilv_node_free (x11Class);
    if (ui == nullptr)
    {
        std::fprintf (stderr, "the plug-in has no X11 UI\n");
        XCloseDisplay (display);
        return 2;
    }

    // Both paths are freed on every return below.
    char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
    void* library = binary != nullptr ? dlopen (binary, RTLD_NOW) : nullptr;
    const auto descriptorOf = library != nullptr ? reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor")) : nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    // Asks the library for descriptors by index until it returns null, keeping the one whose URI
    // matches the chosen UI.
    for (uint32_t index = 0; descriptorOf != nullptr; ++index)
    {
        const auto* candidate = descriptorOf (index);
        if (candidate == nullptr)
            break;
        if (std::strcmp (candidate->URI, lilv_node_as_uri (lilv_ui_get_uri (ui))) == 0)
            descriptor = candidate;
    }
    if (descriptor == nullptr)
    {
        std::fprintf (stderr, "no UI descriptor in %s\n", binary != nullptr ? binary : "?");
        lilv_free (binary);
        lilv_free (bundle);
        XCloseDisplay (display);
        return 2;
    }

    ::Window window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1180, 800, 0, 0, 0x202020);
    XStoreName (display, window, "calyra-lv2host");
    const long pid = getpid();
    // Xlib takes format-32 property data as C longs, so the pid goes in a long.
    XChangeProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&pid), 1);
    XMapWindow (display, window);
    XSync (display, False);
    // Flushed at once so a process reading this output learns the window id while the editor is
    // still open.
    std::printf ("window 0x%lx\n", (unsigned long) window);
    std::fflush (stdout);

    int status = 0;
    {
        // The instance lives in this block, so it is deactivated and freed before the helper
        // processes are counted below.
        Lv2Instance instance (host, 48000.0, 512);
        if (! instance.valid())
        {
            std::fprintf (stderr, "the plug-in did not start\n");
            status = 2;
        }
        else
        {
            // The audio thread: silence in, in real time, as a stopped project plays.
            std::atomic<bool> running { true };
            // 512 frames at 48000 Hz last 10.667 ms, so sleeping 10667 µs after each block keeps
            // the loop near real time; both inputs read the same silent buffer.
            std::thread audio ([&] {
                std::vector<float> in (512, 0.0f), left (512), right (512);
                const float* ins[2] = { in.data(), in.data() };
                float* outs[2] = { left.data(), right.data() };
                while (running.load())
                {
                    instance.run (ins, outs, 512);
                    std::this_thread::sleep_for (std::chrono::microseconds (10667));
                }
            });

            // The resize target and every feature below live on this stack frame, so the UI must
            // be cleaned up before the block ends.
            ResizeTarget target { display, window };
            LV2UI_Resize resize { &target, resizeWindow };
            // Instance access hands the UI the plug-in's own handle, which it may use while the
            // audio thread is running the plug-in.
            LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance.lilvInstance()) };
            LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (window) };
            LV2_Feature resizeFeature { LV2_UI__resize, &resize };
            LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr }; // this host calls idle
            std::vector<const LV2_Feature*> features;
            // The host's features come first, then the editor's; the list ends with nullptr, as
            // LV2 feature arrays do.
            for (auto* feature = host.features(); *feature != nullptr; ++feature)
                features.push_back (*feature);
            features.insert (features.end(), { &instanceAccess, &parent, &resizeFeature, &idleFeature, nullptr });

            LV2UI_Widget widget = nullptr;
            // Port writes from the UI go to a lambda that does nothing, and the controller is
            // null.
            LV2UI_Handle handle = descriptor->instantiate (
                descriptor, host.pluginUri().c_str(), bundle, [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {},
                nullptr, &widget, features.data());
            if (handle == nullptr)
            {
                std::fprintf (stderr, "the UI did not start\n");
                status = 2;
            }
            else
            {
                const auto* idle = descriptor->extension_data != nullptr
                                       ? static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface))
                                       : nullptr;
                const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
                // Drains this connection's events, then gives the UI an idle call, every 30 ms
                // until the time is up.
                while (std::chrono::steady_clock::now() < until)
                {
                    while (XPending (display) > 0)
                    {
                        XEvent event;
                        XNextEvent (display, &event);
                    }
                    if (idle != nullptr && idle->idle (handle) != 0)
                        break; // the UI asked to be closed
                    std::this_thread::sleep_for (std::chrono::milliseconds (30));
                }
                // Counted before cleanup, while the UI is still open.
                std::printf ("helpers while open: %d\n", childrenNamed ("calyra-webview"));
                descriptor->cleanup (handle);
            }
            // The audio thread stops only after the UI is gone and is joined before the instance
            // is destroyed at the end of the block.
            running.store (false);
            audio.join();
        }
    }

    // The editor's helper ends with its window.
    for (int waited = 0; waited < 3000 && childrenNamed ("calyra-webview") > 0; waited += 50)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    // The loop above waits up to 3000 ms, in 50 ms steps, for the helpers to exit.
    std::printf ("helpers left: %d\n", childrenNamed ("calyra-webview"));

    // The window is destroyed only after the UI embedded in it has been cleaned up.
    XDestroyWindow (display, window);
    XSync (display, False);
    XCloseDisplay (display);
    lilv_free (binary);
    lilv_free (bundle);
    std::printf ("x errors: %d\n", xErrors.load());
    // A start failure keeps status 2; X errors turn only a clean run into 3.
    if (status == 0 && xErrors.load() > 0)
        status = 3;
    return status;
}
