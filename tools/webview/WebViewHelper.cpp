// calyra-webview: the plug-in window's web view on Linux, in a process of its
// own so GTK's and WebKit's main loop never runs inside the host.
//
// It shows a WebKitWebView inside a GtkPlug, prints the plug's X window id and
// then speaks a line protocol on stdin/stdout, which the editor connects to one
// end of a socket pair:
//
//   editor -> helper   load <url>
//                      html <document as base64>  shown instead of a page
//                      eval <id> <script as base64>
//   helper -> editor   window <x11 window id>
//                      loaded <url>               a page finished loading
//                      failed <url> <message>     a page could not be loaded;
//                                                 nothing is shown for it (the
//                                                 editor shows its own page)
//                      R <id> <result as JSON>    a script's value
//                      E <id> <message>           a script threw or failed
//
// The helper exits when the socket closes, so it never outlives its editor.
//
// usage: calyra-webview --profile <folder> [--autoplay]

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
int channel = -1; // the socket to the editor
WebKitWebView* webView = nullptr;
std::string pendingInput;
bool loadFailed = false; // the current load failed: its end is no "loaded"

void quit()
{
    if (gtk_main_level() > 0)
        gtk_main_quit();
    else
        std::exit (0);
}

// One protocol line out. The editor may have gone: a failed write ends the helper.
void sendLine (const std::string& line)
{
    const std::string data = line + "\n";
    size_t sent = 0;
    while (sent < data.size())
    {
        const auto n = send (channel, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            quit();
            return;
        }
        sent += (size_t) n;
    }
}

// Messages travel on one line.
std::string oneLine (const char* text)
{
    std::string line = text != nullptr ? text : "";
    for (auto& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

void evaluationFinished (GObject* source, GAsyncResult* result, gpointer idPointer)
{
    std::string* id = static_cast<std::string*> (idPointer);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (source), result, &error);

    if (value == nullptr)
    {
        sendLine ("E " + *id + " " + oneLine (error != nullptr ? error->message : "evaluation failed"));
        g_clear_error (&error);
    }
    else
    {
        // undefined and functions have no JSON form; they arrive as null.
        char* json = jsc_value_to_json (value, 0);
        sendLine ("R " + *id + " " + (json != nullptr ? oneLine (json) : std::string ("null")));
        g_free (json);
        g_object_unref (value);
    }
    delete id;
}

void evaluate (const std::string& arguments)
{
    const auto space = arguments.find (' ');
    const std::string id = arguments.substr (0, space);
    const std::string encoded = space == std::string::npos ? std::string() : arguments.substr (space + 1);

    gsize length = 0;
    guchar* script = g_base64_decode (encoded.c_str(), &length);
    webkit_web_view_evaluate_javascript (webView, reinterpret_cast<const char*> (script), (gssize) length,
                                         nullptr, nullptr, nullptr, evaluationFinished, new std::string (id));
    g_free (script);
}

void showDocument (const std::string& encoded)
{
    gsize length = 0;
    guchar* bytes = g_base64_decode (encoded.c_str(), &length);
    const std::string html (reinterpret_cast<const char*> (bytes), length);
    g_free (bytes);
    // No base address: the document reaches no page's origin or storage.
    webkit_web_view_load_html (webView, html.c_str(), nullptr);
}

void handleLine (const std::string& line)
{
    if (line.rfind ("load ", 0) == 0)
        webkit_web_view_load_uri (webView, line.substr (5).c_str());
    else if (line.rfind ("html ", 0) == 0)
        showDocument (line.substr (5));
    else if (line.rfind ("eval ", 0) == 0)
        evaluate (line.substr (5));
}

gboolean inputReady (GIOChannel*, GIOCondition, gpointer)
{
    char buffer[65536];
    const auto n = read (channel, buffer, sizeof (buffer));
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return TRUE;
    if (n <= 0)
    {
        quit();
        return FALSE;
    }

    pendingInput.append (buffer, (size_t) n);
    size_t start = 0;
    for (auto end = pendingInput.find ('\n'); end != std::string::npos; end = pendingInput.find ('\n', start))
    {
        handleLine (pendingInput.substr (start, end - start));
        start = end + 1;
    }
    pendingInput.erase (0, start);
    return TRUE;
}

void loadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_STARTED)
        loadFailed = false;
    // A failed load finishes too; it was reported as failed already.
    if (event == WEBKIT_LOAD_FINISHED && ! loadFailed)
        sendLine ("loaded " + oneLine (webkit_web_view_get_uri (view)));
}

gboolean onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer)
{
    // A load replaced by a newer one is no failure of the page.
    if (error != nullptr && g_error_matches (error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return FALSE;
    loadFailed = true;
    sendLine ("failed " + oneLine (uri) + " " + oneLine (error != nullptr ? error->message : ""));
    return TRUE; // not WebKit's own error page: the editor shows one that says what to do
}

WebKitWebView* makeWebView (const std::string& profile, bool autoplay)
{
    // One profile per plug-in instance: cookies, storage and cache stay apart.
    const std::string data = profile + "/data", cache = profile + "/cache";
    auto* dataManager = webkit_website_data_manager_new ("base-data-directory", data.c_str(),
                                                         "base-cache-directory", cache.c_str(), nullptr);
    auto* context = webkit_web_context_new_with_website_data_manager (dataManager);
    g_object_unref (dataManager);

    auto* settings = webkit_settings_new();
    // GPU compositing inside a foreign window is fragile and costs a core on
    // software GL; the page is plain 2D.
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The page plays previews of reference tracks without a click in the page first.
    webkit_settings_set_media_playback_requires_user_gesture (settings, ! autoplay);

    auto* view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref (settings);
    g_object_unref (context);
    return view;
}
} // namespace

int main (int argc, char** argv)
{
    std::string profile;
    bool autoplay = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--profile") == 0 && i + 1 < argc)
            profile = argv[++i];
        else if (std::strcmp (argv[i], "--autoplay") == 0)
            autoplay = true;
    }
    if (profile.empty())
    {
        std::fprintf (stderr, "usage: calyra-webview --profile <folder> [--autoplay]\n");
        return 2;
    }

    // If the host dies without closing the socket, go with it.
    prctl (PR_SET_PDEATHSIG, SIGTERM);

    // The socket arrives as stdin and stdout. Keep it on a private descriptor
    // that WebKit's own processes do not inherit, so nothing they print can
    // reach the editor and the socket closes as soon as this process ends.
    channel = fcntl (STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int devNull = open ("/dev/null", O_RDWR | O_CLOEXEC);
    if (channel < 0 || devNull < 0 || dup2 (devNull, STDIN_FILENO) < 0 || dup2 (devNull, STDOUT_FILENO) < 0)
        return 1;
    close (devNull);

    // The plug is embedded by X11 window id.
    gdk_set_allowed_backends ("x11");
    if (! gtk_init_check (&argc, &argv))
    {
        std::fprintf (stderr, "calyra-webview: cannot open the display\n");
        return 1;
    }

    webView = makeWebView (profile, autoplay);
    g_signal_connect (webView, "load-changed", G_CALLBACK (loadChanged), nullptr);
    g_signal_connect (webView, "load-failed", G_CALLBACK (onLoadFailed), nullptr);

    GtkWidget* plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (webView));
    gtk_widget_show_all (plug);
    sendLine ("window " + std::to_string ((unsigned long) gtk_plug_get_id (GTK_PLUG (plug))));

    GIOChannel* input = g_io_channel_unix_new (channel);
    g_io_add_watch (input, GIOCondition (G_IO_IN | G_IO_HUP | G_IO_ERR), inputReady, nullptr);
    g_io_channel_unref (input);

    gtk_main();
    return 0;
}
