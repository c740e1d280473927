#include "AccessLog.h"
#include "AccessToken.h"
#include "GatedServer.h"
#include "HttpApi.h"
#include "LibraryUpload.h"
#include "LibraryWatcher.h"
#include "Options.h"
#include "SecurityHeaders.h"
#include "TextKey.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace calyra::service;
namespace fs = std::filesystem;

namespace {

constexpr const char* version = CALYRA_VERSION;

// Where the access code is, on every start (people look for it long after
// the first one); the code itself only once, and only on a terminal: when
// output goes to a log file the code stays in its private file.
void announceToken(const Options& options, const TokenResult& token) {
  if (token.created && ::isatty(STDOUT_FILENO))
    std::cout << "A new access code was made (shown this once):\n  " << token.token << "\n";
  else if (token.created)
    std::cout << "A new access code was made.\n";
  std::cout << "Access code for signing in from a browser: in " << options.tokenFile.string()
            << "\n";
}

// The plug-in keeps one token file per service origin; the one of the origin
// this service listens on, unless a file was named.
void signInPlugin(const Options& options, const std::string& origin, const std::string& token) {
  if (!options.writePluginToken)
    return;
  const fs::path file =
      options.pluginTokenFile.empty() ? pluginTokenFileFor(origin) : options.pluginTokenFile;
  switch (writePluginTokenIfMissing(file, token)) {
  case PluginTokenWrite::Written:
    std::cout << "Signed the plug-in in: wrote " << file.string() << "\n";
    break;
  case PluginTokenWrite::AlreadyThere:
    break;
  case PluginTokenWrite::Failed:
    std::cout << "Could not write the plug-in's token file " << file.string()
              << "; sign in from the page instead.\n";
    break;
  }
}

} // namespace

int main(int argc, char** argv) {
  Options options;
  if (const std::string error = parseOptions(argc, argv, options); !error.empty()) {
    std::cerr << "calyra-service: " << error << "\n";
    return 2;
  }
  if (options.showHelp) {
    std::cout << helpText();
    return 0;
  }
  if (options.showVersion) {
    std::cout << "calyra-service " << version << "\n";
    return 0;
  }

  // Signals are taken by one thread with sigwait, so block them before any
  // other thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // A file size limit makes a write fail (and the cache drop its file)
  // instead of ending the service.
  std::signal(SIGXFSZ, SIG_IGN);

  makePrivateDirectory(options.stateDir);
  const TokenResult token = loadOrCreateToken(options.tokenFile);
  if (!token.error.empty()) {
    std::cerr << "calyra-service: " << token.error << "\n";
    return 1;
  }
  announceToken(options, token);

  std::error_code ec;
  if (!fs::is_directory(options.library, ec))
    logLine("library: folder " + repairUtf8(options.library.string()) +
            " does not exist; the library is empty until it does and is rescanned");
  Library library(options.library);
  removeStaleUploads(options.library);
  Mp3Cache mp3Cache(options.stateDir / "mp3-cache");
  // Watching starts before the first scan, so nothing that changes while it
  // runs (or before the port opens) is missed.
  std::unique_ptr<LibraryWatcher> watcher;
  if (options.watch)
    watcher = std::make_unique<LibraryWatcher>(options.library,
                                               [&] { rescanLibrary(library, mp3Cache); });
  rescanLibrary(library, mp3Cache);

  StaticSite site(options.webDir);
  logLine("web: serving " + repairUtf8(options.webDir.string()) +
          (fs::is_regular_file(options.webDir / "index.html", ec)
               ? std::string()
               : std::string(" (no index.html yet: the built-in page stands in)")));

  // Requests reach the workers only once they have arrived whole (see
  // RequestGate): a slow or oversized request cannot hold a worker. Uploads
  // alone are streamed: their worker reads the body, under deadlines of its
  // own, and only once the token and the declared size have been checked.
  GateSettings gate;
  gate.request.streamedPath = uploadPath;
  GatedServer server(gate, static_cast<size_t>(options.threads), std::chrono::seconds(60),
                     refusalHeaderLines(),
                     options.accessLog ? RequestGate::Log(logLine) : RequestGate::Log());
  // Headers and body go out in separate writes; without this the body waits
  // for the delayed ACK of the headers.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(10000);
  server.set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(gate.idleTimeout).count());
  // Other bodies are held to the gate's limit before the library sees them;
  // this is the upload's, which its handler also applies to chunked bodies.
  const std::uint64_t maxUploadBytes = static_cast<std::uint64_t>(options.maxUploadMiB) << 20;
  server.set_payload_max_length(maxUploadBytes);
  ServiceParts parts{library, mp3Cache, site, token.token, shownPath(options.tokenFile),
                     options.accessLog};
  parts.maxUploadBytes = maxUploadBytes;
  // Uploads hold their workers while the bytes come: never more than a
  // quarter of them.
  parts.maxUploadsAtOnce = std::clamp(options.threads / 4, 1, 4);
  installRoutes(server, parts);

  int port = options.port;
  if (port == 0)
    port = server.bind_to_any_port(options.host);
  else if (!server.bind_to_port(options.host, port))
    port = -1;
  if (port > 0)
    server.deepenAcceptQueue();
  if (port <= 0) {
    std::cerr << "calyra-service: cannot listen on " << options.host << ":" << options.port
              << " (in use, or not an address of this machine)\n";
    return 1;
  }
  if (!isLoopbackHost(options.host))
    std::cout << "Warning: listening on " << options.host
              << ", reachable from other machines; anyone with the access code can use the "
                 "library, and traffic is not encrypted.\n";
  const std::string shownHost =
      options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
  const std::string origin = "http://" + shownHost + ":" + std::to_string(port);
  signInPlugin(options, origin, token.token);
  std::cout << "calyra-service " << version << " listening on " << origin << "\n" << std::flush;

  std::atomic<bool> serving{true};
  std::thread signalWaiter([&] {
    int received = 0;
    sigwait(&signals, &received);
    if (!serving)
      return; // woken by main after the server stopped on its own
    logLine("stopping on signal " + std::to_string(received));
    // stop() only acts on a server that is already listening, and the signal
    // may arrive before listen_after_bind() got that far.
    while (serving) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  server.listen_after_bind();
  server.shutDown();
  serving = false;
  watcher.reset();
  pthread_kill(signalWaiter.native_handle(), SIGTERM);
  signalWaiter.join();
  return 0;
}
