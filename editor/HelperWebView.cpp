#include "editor/HelperWebView.h"

#include "editor/UntrustedJson.h"

#if JUCE_LINUX || JUCE_BSD

#include "editor/UserFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// A helper that reads nothing for this long is hung; the editor gives up on it
// rather than buffer scripts without bound.
constexpr size_t maxOutgoingBytes = 16u << 20;

// The folder of the binary that holds this code: Calyra.so inside the bundle
// when loaded by a host, never the host's own folder; the standalone
// application's own folder when it is the program (started through a link on
// the PATH, the loader knows it only by the name it was typed as).
juce::File moduleFolder()
{
    Dl_info info {};
    const bool named = dladdr (reinterpret_cast<void*> (&moduleFolder), &info) != 0 && info.dli_fname != nullptr
                       && juce::File::isAbsolutePath (info.dli_fname);
    char resolved[PATH_MAX];
    if (realpath (named ? info.dli_fname : "/proc/self/exe", resolved) != nullptr)
        return juce::File (juce::CharPointer_UTF8 (resolved)).getParentDirectory();
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

juce::String describeStatus (int status)
{
    if (WIFEXITED (status))
        return "exited with status " + juce::String (WEXITSTATUS (status));
    if (WIFSIGNALED (status))
        return "was killed by signal " + juce::String (WTERMSIG (status));
    return "ended";
}
} // namespace

HelperWebView::HelperWebView (const WebViewOptions& options)
    : alive (std::make_shared<HelperWebView*> (this))
{
    start (options);
    if (failure.isNotEmpty())
        appendNativeLog ("web view: " + failure);
}

HelperWebView::~HelperWebView()
{
    *alive = nullptr;
    cancelPendingUpdate();
    embedded.reset();
    if (socket >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (socket);
        ::close (socket); // the helper exits when its socket closes
    }
    endHelper();
}

void HelperWebView::start (const WebViewOptions& options)
{
    const auto helper = options.helperExecutable != juce::File() ? options.helperExecutable
                                                                  : moduleFolder().getChildFile ("calyra-webview");
    if (! helper.existsAsFile())
    {
        failure = "helper not found at " + helper.getFullPathName();
        return;
    }

    int ends[2];
    if (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    {
        failure = juce::String ("cannot make the helper's socket: ") + juce::String (std::strerror (errno));
        return;
    }

    // The helper's stdin and stdout are its end of the socket; nothing else of
    // the host leaks into it, and it starts with default signal handling.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, ends[1], STDOUT_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
#endif

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    for (int signal : { SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 })
        sigaddset (&defaults, signal);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string path = helper.getFullPathName().toStdString();
    const std::string profile = options.profileFolder.getFullPathName().toStdString();
    std::vector<char*> arguments { const_cast<char*> (path.c_str()),
                                   const_cast<char*> ("--profile"),
                                   const_cast<char*> (profile.c_str()) };
    if (options.autoplayWithoutGesture)
        arguments.push_back (const_cast<char*> ("--autoplay"));
    arguments.push_back (nullptr);

    const int result = posix_spawn (&helperPid, path.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (ends[1]);

    if (result != 0)
    {
        helperPid = -1;
        ::close (ends[0]);
        failure = "cannot start " + helper.getFullPathName() + ": " + juce::String (std::strerror (result));
        return;
    }

    socket = ends[0];
    // The fd callback may already be queued when this view is deleted; it
    // reaches the view only through `alive`.
    juce::LinuxEventLoop::registerFdCallback (socket, [token = alive] (int)
    {
        if (auto* self = *token)
            self->readFromHelper();
    });
}

void HelperWebView::goToURL (const juce::String& url)
{
    if (socket >= 0)
        send (HelperProtocol::loadLine (url));
}

void HelperWebView::showHtml (const juce::String& html)
{
    if (socket >= 0)
        send (HelperProtocol::htmlLine (html));
}

void HelperWebView::evaluateJavascript (const juce::String& script, ResultCallback callback)
{
    if (socket < 0)
    {
        failLater (std::move (callback));
        return;
    }
    const auto id = nextId++;
    pending.emplace (id, std::move (callback));
    send (HelperProtocol::evalLine (id, script));
}

void HelperWebView::resized()
{
    placeEmbedded();
}

void HelperWebView::visibilityChanged()
{
    placeEmbedded();
}

void HelperWebView::placeEmbedded()
{
    // JUCE's XEmbed host window follows the embedded component's bounds, and an
    // X window configured with a zero width or height is a BadValue error,
    // which GTK-based hosts treat as fatal. With no room (or hidden; hiding
    // alone leaves the X window mapped) the page shrinks to one pixel instead.
    if (embedded == nullptr)
        return;
    const auto area = getLocalBounds();
    embedded->setBounds (isVisible() && ! area.isEmpty() ? area : juce::Rectangle<int> (0, 0, 1, 1));
}

void HelperWebView::send (const std::string& line)
{
    outgoing += line;
    flushOutgoing();
}

void HelperWebView::flushOutgoing()
{
    while (! outgoing.empty() && socket >= 0)
    {
        const auto n = ::send (socket, outgoing.data(), outgoing.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            outgoing.erase (0, (size_t) n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
        {
            helperGone (juce::String ("helper's socket failed: ") + juce::String (std::strerror (errno)));
            return;
        }
    }

    if (outgoing.size() > maxOutgoingBytes)
        helperGone ("helper stopped reading");
    else if (outgoing.empty())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (10);
}

void HelperWebView::timerCallback()
{
    flushOutgoing();
}

void HelperWebView::readFromHelper()
{
    bool closed = false;
    char buffer[65536];
    for (;;)
    {
        const auto n = ::recv (socket, buffer, sizeof (buffer), MSG_DONTWAIT);
        if (n > 0)
        {
            incoming.append (buffer, (size_t) n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        closed = ! (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        break;
    }

    // A callback may delete this view or end the helper.
    const juce::Component::SafePointer<HelperWebView> self (this);
    std::string line;
    while (socket >= 0 && incoming.nextLine (line))
    {
        handleReply (HelperProtocol::parseLine (line));
        if (self == nullptr)
            return;
    }

    if (closed)
        helperGone ("helper closed its socket");
}

void HelperWebView::handleReply (const HelperProtocol::Reply& reply)
{
    using Kind = HelperProtocol::Reply::Kind;
    switch (reply.kind)
    {
        case Kind::window:
            // The page's window exists only now; embed it over this component.
            // Sized before it joins the window, whose X window it then configures.
            embedded = std::make_unique<juce::XEmbedComponent> ((unsigned long) reply.id, true, false);
            placeEmbedded();
            addAndMakeVisible (*embedded);
            break;

        case Kind::loaded:
            if (onPageLoad)
                onPageLoad (reply.text, true, {});
            break;

        case Kind::failed:
            if (onPageLoad) // "<url> <reason>": addresses hold no spaces
                onPageLoad (reply.text.upToFirstOccurrenceOf (" ", false, false), false,
                            reply.text.fromFirstOccurrenceOf (" ", false, false));
            break;

        case Kind::result:
        case Kind::error:
        {
            const auto entry = pending.find (reply.id);
            if (entry == pending.end())
                break;
            const auto callback = std::move (entry->second);
            pending.erase (entry);

            Result result;
            result.succeeded = reply.kind == Kind::result;
            if (result.succeeded)
                result.value = parseUntrustedJson (reply.text, JsonTop::anyValue);
            else
                result.error = reply.text;
            if (callback)
                callback (result);
            break;
        }

        case Kind::unknown:
            break;
    }
}

void HelperWebView::helperGone (const juce::String& reason)
{
    if (socket < 0)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (socket);
    ::close (socket);
    socket = -1;
    outgoing.clear();
    stopTimer();
    embedded.reset();

    failure = reason + "; the helper " + endHelper();
    appendNativeLog ("web view: " + failure);

    for (auto& entry : pending)
        failLater (std::move (entry.second));
    pending.clear();
}

juce::String HelperWebView::endHelper()
{
    if (helperPid <= 0)
        return "was not running";

    // It leaves by itself once its socket is closed, saving the profile;
    // one that does not within half a second is killed.
    int status = 0;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto reaped = waitpid (helperPid, &status, WNOHANG);
        if (reaped == helperPid)
        {
            helperPid = -1;
            return describeStatus (status);
        }
        if (reaped < 0 && errno != EINTR) // reaped by the host's own SIGCHLD handling
        {
            helperPid = -1;
            return "ended";
        }
        usleep (5000);
    }

    kill (helperPid, SIGKILL);
    while (waitpid (helperPid, &status, 0) < 0 && errno == EINTR)
    {
    }
    helperPid = -1;
    return "did not exit and was killed";
}

void HelperWebView::failLater (ResultCallback callback)
{
    failed.push_back (std::move (callback));
    triggerAsyncUpdate();
}

void HelperWebView::handleAsyncUpdate()
{
    auto callbacks = std::move (failed);
    failed.clear();

    const juce::Component::SafePointer<HelperWebView> self (this);
    Result result;
    result.error = "web view unavailable: " + failure;
    for (auto& callback : callbacks)
    {
        if (callback)
            callback (result);
        if (self == nullptr)
            return;
    }
}

std::unique_ptr<WebView> createWebView (const WebViewOptions& options)
{
    return std::make_unique<HelperWebView> (options);
}

#endif
