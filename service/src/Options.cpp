#include "Options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

namespace calyra::service {
namespace fs = std::filesystem;
namespace {

fs::path homeDir() {
  const char* home = std::getenv("HOME");
  return home && *home ? fs::path(home) : fs::path("/tmp");
}

fs::path defaultStateDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  return (xdg && *xdg ? fs::path(xdg) : homeDir() / ".local" / "share") / "calyra-service";
}

// The page as the source tree builds it; served once it exists.
fs::path defaultWebDir() { return fs::path(CALYRA_REPO_DIR) / "web" / "dist"; }

bool parseListen(const std::string& text, Options& options) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const std::string portText = text.substr(colon + 1);
  if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int port = std::stoi(portText);
  if (port > 65535 || host.empty())
    return false;
  options.host = host;
  options.port = port;
  return true;
}

// A positive decimal number of at most maxDigits digits, nothing else.
bool parsePositive(const std::string& text, size_t maxDigits, int& value) {
  if (text.empty() || text.size() > maxDigits || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(text) < 1)
    return false;
  value = std::stoi(text);
  return true;
}

} // namespace

std::string shownPath(const fs::path& file) {
  std::error_code ec;
  const fs::path full = fs::absolute(file, ec).lexically_normal();
  const fs::path home = homeDir().lexically_normal();
  const fs::path rest = full.lexically_relative(home);
  if (!home.empty() && home != "/" && !rest.empty() && *rest.begin() != "..")
    return (fs::path("~") / rest).string();
  return full.string();
}

fs::path pluginTokenFileFor(const std::string& origin) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const fs::path folder =
      (xdg && *xdg && fs::path(xdg).is_absolute() ? fs::path(xdg) : homeDir() / ".config") / "Calyra";
  std::string key = origin;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  while (!key.empty() && key.back() == '/')
    key.pop_back();
  if (key == "http://127.0.0.1:47465")
    return folder / "auth.token";
  if (const auto scheme = key.find("://"); scheme != std::string::npos)
    key.replace(scheme, 3, "-");
  for (char& c : key)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
      c = '-';
  return folder / ("auth-" + key.substr(0, 200) + ".token");
}

bool isLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string helpText() {
  return R"(Usage: calyra-service [options]

Serves the Calyra page, the reference library and the track endpoints the
plug-in downloads from. Every library endpoint needs the access token, which
is made on first start and kept in the state folder.

Options:
  --listen ADDR:PORT       where to listen (default 127.0.0.1:47465; port 0
                           picks a free one; [::1]:PORT for IPv6). Listening
                           beyond this machine prints a warning; the token is
                           required either way.
  --library DIR            the reference library folder
                           (default ~/Music/Calyra References)
  --web DIR                the page's built files (default web/dist of the
                           source tree; until it holds index.html a small
                           built-in page lists the library)
  --state-dir DIR          the service's own folder: token and MP3 cache
                           (default $XDG_DATA_HOME/calyra-service, or
                           ~/.local/share/calyra-service)
  --token-file FILE        the access token file (default STATE_DIR/access.token)
  --plugin-token-file FILE the plug-in's token file, written with the token
                           when it does not exist yet so the plug-in is signed
                           in at once (default: the one the plug-in reads for
                           this service's origin, ~/.config/Calyra/auth.token
                           for http://127.0.0.1:47465)
  --no-plugin-token        never write the plug-in's token file
  --threads N              request worker threads (default 32)
  --max-upload MIB         the largest file an upload may bring, in MiB
                           (default 500, as the plug-in's file picker)
  --no-watch               do not watch the library folder for changes
                           (POST /api/rescan still rescans)
  --no-access-log          do not log one line per request
  --version                print the version and exit
  --help                   print this text and exit

Endpoints (token as the "token" query parameter or "Authorization: Bearer"):
  GET  /                   the page (also /?plugin=1)
  POST /api/login          {"code": ACCESS_CODE} -> {"token": ...}
  POST /api/logout         no-op for the shared token
  GET  /api/tracks[?q=]    the library index, optionally searched
  POST /api/rescan         index the library folder again
  POST /api/library/upload?name=FILE   add a file (the body) to the library
  GET  /api/track-raw?title=&artist=   the original file (or ?id=)
  GET  /api/track-file?title=&artist=  an MP3 of the track (or ?id=)
  GET  /api/track?id=[&form=raw]       the page's own track URL
  GET  /api/cover?id=      the cover image
  GET  /api/health         liveness, no token
)";
}

std::string parseOptions(int argc, char** argv, Options& o) {
  o.library = homeDir() / "Music" / "Calyra References";
  o.webDir = defaultWebDir();
  o.stateDir = defaultStateDir();
  bool noPluginToken = false;

  const std::pair<const char*, fs::path*> pathOptions[] = {
      {"--library", &o.library},
      {"--web", &o.webDir},
      {"--state-dir", &o.stateDir},
      {"--token-file", &o.tokenFile},
      {"--plugin-token-file", &o.pluginTokenFile},
  };
  const std::pair<const char*, bool*> switches[] = {
      {"--help", &o.showHelp},       {"-h", &o.showHelp},
      {"--version", &o.showVersion}, {"--no-plugin-token", &noPluginToken},
  };
  const std::pair<const char*, bool*> disablers[] = {
      {"--no-watch", &o.watch},
      {"--no-access-log", &o.accessLog},
  };

  const std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    const auto matches = [&a](const auto& entry) { return a == entry.first; };

    if (auto s = std::find_if(std::begin(switches), std::end(switches), matches);
        s != std::end(switches)) {
      *s->second = true;
    } else if (auto d = std::find_if(std::begin(disablers), std::end(disablers), matches);
               d != std::end(disablers)) {
      *d->second = false;
    } else if (auto p = std::find_if(std::begin(pathOptions), std::end(pathOptions), matches);
               p != std::end(pathOptions)) {
      if (!hasValue || args[i + 1].empty())
        return a + " needs a path";
      *p->second = args[++i];
    } else if (a == "--listen") {
      if (!hasValue || !parseListen(args[++i], o))
        return "--listen needs ADDR:PORT, e.g. 127.0.0.1:47465";
    } else if (a == "--threads") {
      if (!parsePositive(hasValue ? args[++i] : "", 4, o.threads))
        return "--threads needs a positive number";
    } else if (a == "--max-upload") {
      if (!parsePositive(hasValue ? args[++i] : "", 7, o.maxUploadMiB))
        return "--max-upload needs a positive number of MiB";
    } else {
      return "unknown option " + a + " (see --help)";
    }
  }
  if (o.tokenFile.empty())
    o.tokenFile = o.stateDir / "access.token";
  if (noPluginToken)
    o.writePluginToken = false;
  return {};
}

} // namespace calyra::service
