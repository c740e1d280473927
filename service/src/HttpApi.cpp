#include "HttpApi.h"

#include "AccessLog.h"
#include "AccessToken.h"
#include "BufferedStream.h"
#include "FileResponse.h"
#include "LibraryPath.h"
#include "LibraryUpload.h"
#include "SecurityHeaders.h"
#include "TextKey.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>

namespace calyra::service {
namespace {

using httplib::Request;
using httplib::Response;

constexpr size_t maxParams = 64;
constexpr size_t maxParamBytes = 4096;

void sendJson(Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json");
}

// Error bodies stay short: the plug-in treats any body of 1024 bytes or less
// as a failed download.
void sendError(Response& res, int status, const std::string& message) {
  sendJson(res, status, {{"error", message}});
}

std::string givenToken(const Request& req) {
  if (req.has_param("token"))
    return req.get_param_value("token");
  const std::string auth = req.get_header_value("Authorization");
  const std::string bearer = "Bearer ";
  return auth.compare(0, bearer.size(), bearer) == 0 ? auth.substr(bearer.size()) : std::string();
}

bool isTrackId(const std::string& id) {
  return id.size() == 16 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string audioContentType(const Track& track) {
  return contentTypeFor("x." + track.tags.format);
}

// Finds the track a request names, by id or by title and artist, answering
// the error itself when there is none.
const Track* resolveTrack(const Request& req, Response& res, const LibraryIndex& index) {
  if (req.has_param("id")) {
    const std::string id = req.get_param_value("id");
    if (!isTrackId(id)) {
      sendError(res, 400, "malformed track id");
      return nullptr;
    }
    if (const Track* t = index.byId(id))
      return t;
    sendError(res, 404, "unknown track");
    return nullptr;
  }
  const std::string title = req.get_param_value("title");
  if (title.empty()) {
    sendError(res, 400, "title or id required");
    return nullptr;
  }
  if (const Track* t = index.byTitleArtist(title, req.get_param_value("artist")))
    return t;
  sendError(res, 404, "unknown track");
  return nullptr;
}

// The track's own file, when it still resolves inside the library.
void sendTrackFile(const Request& req, Response& res, const Track& track,
                   const std::string& contentType) {
  const auto file = resolvedInside(track.libraryRoot, track.path);
  if (file.empty()) {
    sendError(res, 404, "track file is gone; rescan the library");
    return;
  }
  sendFile(req, res, file, contentType);
}

void sendMp3(const Request& req, Response& res, const Track& track, Mp3Cache& cache) {
  if (track.tags.format == "mp3") {
    sendTrackFile(req, res, track, "audio/mpeg");
    return;
  }
  if (resolvedInside(track.libraryRoot, track.path).empty()) {
    sendError(res, 404, "track file is gone; rescan the library");
    return;
  }
  std::string error;
  const auto mp3 = cache.mp3For(track, error);
  if (mp3.empty()) {
    logLine("mp3: cannot encode " + repairUtf8(track.relativePath) + ": " + error);
    sendError(res, 500, "this track cannot be encoded");
    return;
  }
  sendFile(req, res, mp3, "audio/mpeg");
}

// The access code from the request body: JSON {"code": ...}, or a form. The
// query is never read for it (see the login route).
std::string loginCode(const Request& req) {
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
    return req.get_param_value("code");
  const auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_object() && body.contains("code") && body["code"].is_string())
    return body["code"].get<std::string>();
  return {};
}

// Refuses requests no client of ours makes before they reach a handler:
// parameter floods, oversized values and text that is not UTF-8.
httplib::Server::HandlerResponse screenRequest(const Request& req, Response& res) {
  if (req.params.size() > maxParams) {
    sendError(res, 400, "too many parameters");
    return httplib::Server::HandlerResponse::Handled;
  }
  for (const auto& [key, value] : req.params) {
    if (key.size() + value.size() > maxParamBytes || !isValidUtf8(key) || !isValidUtf8(value)) {
      sendError(res, 400, "malformed parameter");
      return httplib::Server::HandlerResponse::Handled;
    }
  }
  if (!isValidUtf8(req.path)) {
    sendError(res, 400, "malformed path");
    return httplib::Server::HandlerResponse::Handled;
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

// The upload endpoint answers in a shape of its own: {"ok": ..., ...}.
void sendUploadError(Response& res, int status, const std::string& message) {
  sendJson(res, status, {{"ok", false}, {"error", message}});
}

struct Refusal {
  int status = 0; // 0: none
  std::string message;
};

// Whatever refuses an upload before its body is read (also answered instead
// of "100 Continue"); else the name to store it under.
Refusal uploadRefusal(const Request& req, const ServiceParts& parts, std::string& fileName) {
  if (!tokensEqual(parts.token, givenToken(req)))
    return {401, "Sign in to add files to the library."};
  const std::string given = req.get_param_value("name");
  if (given.empty())
    return {400, "The upload needs the file's name (the name parameter)."};
  fileName = uploadFileName(given);
  if (fileName.empty())
    return {415, "Only WAV, AIFF, FLAC, Ogg Vorbis and MP3 files can be added to the library."};
  const std::string encoding = req.get_header_value("Content-Encoding");
  if (!encoding.empty() && encoding != "identity")
    return {415, "Send the file as it is, without a Content-Encoding."};
  // The library would read such a body as a form, and the file is the body.
  if (req.is_multipart_form_data())
    return {415, "Send the file's bytes as the request body, not as a form."};
  if (req.get_header_value<std::uint64_t>("Content-Length") > parts.maxUploadBytes)
    return {413, tooLargeMessage(parts.maxUploadBytes)};
  return {};
}

// One of a limited number of places for uploads running at once.
class UploadSlot {
public:
  UploadSlot(std::atomic<int>& running, int most) : running_(running) {
    taken_ = ++running_ <= most;
    if (!taken_)
      --running_;
  }
  ~UploadSlot() {
    if (taken_)
      --running_;
  }
  UploadSlot(const UploadSlot&) = delete;
  UploadSlot& operator=(const UploadSlot&) = delete;
  explicit operator bool() const { return taken_; }

private:
  std::atomic<int>& running_;
  bool taken_;
};

// The answer to a body that did not arrive whole, by what became of it.
void sendUnfinishedUpload(Response& res) {
  switch (streamedBodyFault()) {
  case BodyFault::TooSlow:
    sendUploadError(res, 408, "The upload stalled or came too slowly; nothing was saved.");
    break;
  case BodyFault::Malformed:
    sendUploadError(res, 400, "The upload's chunked body is malformed; nothing was saved.");
    break;
  case BodyFault::Stopped:
    sendUploadError(res, 503, "The service is stopping; nothing was saved.");
    break;
  default:
    sendUploadError(res, 400, "The upload did not arrive whole; nothing was saved.");
  }
}

void receiveUpload(const Request& req, Response& res, const httplib::ContentReader& content,
                   ServiceParts& parts, std::atomic<int>& running) {
  std::string fileName;
  if (const Refusal refusal = uploadRefusal(req, parts, fileName); refusal.status) {
    sendUploadError(res, refusal.status, refusal.message);
    return;
  }
  const UploadSlot slot(running, parts.maxUploadsAtOnce);
  if (!slot) {
    res.set_header("Retry-After", "5");
    sendUploadError(res, 503,
                    "Other uploads are still running; try again when one has finished.");
    return;
  }
  LibraryUpload upload(parts.library.root(), fileName, parts.maxUploadBytes);
  const bool whole = upload.start() && content([&upload](const char* data, size_t size) {
                       return upload.append(data, size);
                     });
  if (whole)
    upload.finish();
  switch (upload.failure()) {
  case LibraryUpload::Failure::TooLarge:
    sendUploadError(res, 413, upload.message());
    return;
  case LibraryUpload::Failure::Disk:
    logLine("upload: " + repairUtf8(fileName) + ": " + upload.detail());
    sendUploadError(res, 500, upload.message());
    return;
  case LibraryUpload::Failure::NotAudio:
    sendUploadError(res, 415, upload.message());
    return;
  case LibraryUpload::Failure::None:
    break;
  }
  if (!whole) {
    sendUnfinishedUpload(res);
    return;
  }
  rescanLibrary(parts.library, parts.mp3Cache);
  const auto index = parts.library.current();
  const Track* track = index->byRelativePath(upload.placedName());
  if (!track) {
    sendUploadError(res, 500, "The file was saved as \"" + repairUtf8(upload.placedName()) +
                                  "\" but the library did not take it in; rescan the library.");
    return;
  }
  sendJson(res, 201, {{"ok", true}, {"track", trackJson(*track)}});
}

} // namespace

size_t rescanLibrary(Library& library, Mp3Cache& cache) {
  const auto index = library.rescan();
  cache.prune(*index);
  logLine("library: " + std::to_string(index->tracks().size()) + " tracks in " +
          repairUtf8(library.root().string()));
  return index->tracks().size();
}

void installRoutes(httplib::Server& server, ServiceParts& parts) {
  server.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
  // Every answer, errors included, carries the policy that fits its type.
  server.set_post_routing_handler([](const Request&, Response& res) {
    res.set_header("Content-Security-Policy", policyFor(res.get_header_value("Content-Type")));
  });
  server.set_pre_routing_handler(screenRequest);

  // Wraps a handler so it runs only with the access token.
  const auto signedIn = [&parts](httplib::Server::Handler handler) {
    return [&parts, handler](const Request& req, Response& res) {
      if (!tokensEqual(parts.token, givenToken(req))) {
        sendError(res, 401, "sign in required");
        return;
      }
      handler(req, res);
    };
  };

  // Where the access code is kept is no secret (only its owner can read the
  // file), and the sign-in form tells the user.
  server.Get("/api/health", [&parts](const Request&, Response& res) {
    sendJson(res, 200,
             {{"service", "calyra-service"}, {"ok", true}, {"accessCodeFile", parts.accessCodeFile}});
  });

  server.Post("/api/login", [&parts](const Request& req, Response& res) {
    // An address lands in logs, histories and proxies: a code sent in one is
    // refused outright, right or wrong.
    if (const auto query = req.target.find('?');
        query != std::string::npos && query + 1 < req.target.size()) {
      sendError(res, 400, "send the access code in the request body, not in the address");
      return;
    }
    if (!tokensEqual(parts.token, loginCode(req))) {
      sendError(res, 401, "wrong access code");
      return;
    }
    sendJson(res, 200, {{"token", parts.token}});
  });

  // There is one shared token, so signing out is the page forgetting it.
  server.Post("/api/logout",
              [](const Request&, Response& res) { sendJson(res, 200, {{"ok", true}}); });

  server.Get("/api/tracks", signedIn([&parts](const Request& req, Response& res) {
               const auto index = parts.library.current();
               const std::string q = req.get_param_value("q");
               res.set_header("Cache-Control", "no-store");
               res.set_content(q.empty() ? index->listJson() : index->searchJson(q),
                               "application/json");
             }));

  server.Post("/api/rescan", signedIn([&parts](const Request&, Response& res) {
                sendJson(res, 200, {{"count", rescanLibrary(parts.library, parts.mp3Cache)}});
              }));

  // The file's bytes are the body, read as they come (never whole in memory).
  const auto uploadsRunning = std::make_shared<std::atomic<int>>(0);
  server.Post(uploadPath, [&parts, uploadsRunning](const Request& req, Response& res,
                                                   const httplib::ContentReader& content) {
    receiveUpload(req, res, content, parts, *uploadsRunning);
  });
  // A client that waits for "100 Continue" before sending its file hears of
  // a refusal instead, and sends nothing.
  server.set_expect_100_continue_handler([&parts](const Request& req, Response& res) {
    std::string fileName;
    const Refusal refusal =
        req.path == uploadPath ? uploadRefusal(req, parts, fileName) : Refusal{};
    if (!refusal.status)
      return 100;
    sendUploadError(res, refusal.status, refusal.message);
    return refusal.status;
  });

  server.Get("/api/track-raw", signedIn([&parts](const Request& req, Response& res) {
               const auto index = parts.library.current();
               if (const Track* t = resolveTrack(req, res, *index))
                 sendTrackFile(req, res, *t, audioContentType(*t));
             }));

  server.Get("/api/track-file", signedIn([&parts](const Request& req, Response& res) {
               const auto index = parts.library.current();
               if (const Track* t = resolveTrack(req, res, *index))
                 sendMp3(req, res, *t, parts.mp3Cache);
             }));

  // The page's own track URL: the MP3 form by default, because the plug-in
  // offers whatever this returns as an .mp3 for dragging; form=raw gives the
  // original for previews.
  server.Get("/api/track", signedIn([&parts](const Request& req, Response& res) {
               const auto index = parts.library.current();
               const Track* t = resolveTrack(req, res, *index);
               if (t && req.get_param_value("form") == "raw")
                 sendTrackFile(req, res, *t, audioContentType(*t));
               else if (t)
                 sendMp3(req, res, *t, parts.mp3Cache);
             }));

  server.Get("/api/cover", signedIn([&parts](const Request& req, Response& res) {
               if (!req.has_param("id")) {
                 sendError(res, 400, "id required");
                 return;
               }
               const auto index = parts.library.current();
               const Track* t = resolveTrack(req, res, *index);
               if (!t)
                 return;
               // Only pictures whose bytes are JPEG, PNG, WebP or GIF leave
               // the service, typed by those bytes.
               auto cover = loadCover(*t);
               if (!cover) {
                 sendError(res, 404, "no cover");
                 return;
               }
               res.set_header("Cache-Control", "private, max-age=300");
               res.set_content(std::move(cover->bytes), cover->mimeType);
             }));

  server.Get(".*", [&parts](const Request& req, Response& res) {
    if (req.path.rfind("/api/", 0) == 0 || !parts.site.serve(req, res))
      sendError(res, 404, "not found");
  });

  server.set_error_handler([](const Request&, Response& res) {
    if (res.body.empty())
      sendError(res, res.status, res.status == 404 ? "not found" : "request refused");
  });

  server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    sendError(res, 500, "internal error");
  });

  if (parts.accessLog) {
    server.set_logger([](const Request& req, const Response& res) {
      std::string bytes = res.get_header_value("Content-Length");
      if (bytes.empty())
        bytes = std::to_string(res.body.size());
      logLine(req.remote_addr + " " + req.method + " " + redactedTarget(req.target) + " " +
              std::to_string(res.status) + " " + bytes);
    });
  }
}

} // namespace calyra::service
