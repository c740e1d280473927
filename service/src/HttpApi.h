#pragma once
#include "Library.h"
#include "Mp3Cache.h"
#include "StaticSite.h"

#include <cstdint>
#include <string>

namespace httplib {
class Server;
}

namespace calyra::service {

struct ServiceParts {
  Library& library;
  Mp3Cache& mp3Cache;
  StaticSite& site;
  std::string token;
  std::string accessCodeFile; // as the sign-in form shows it
  bool accessLog = true;
  std::uint64_t maxUploadBytes = 500ull << 20;
  int maxUploadsAtOnce = 4; // more at once are refused with 503
};

// The upload endpoint; its body is streamed (see GatedServer).
constexpr const char* uploadPath = "/api/library/upload";

// Rescans the library, drops MP3 renditions of files that went away and logs
// the new size; shared by the rescan endpoint and the folder watcher.
size_t rescanLibrary(Library& library, Mp3Cache& cache);

// Registers the page, the API, request screening and the access log.
void installRoutes(httplib::Server& server, ServiceParts& parts);

} // namespace calyra::service
