#pragma once
#include "BufferedStream.h"
#include "RequestGate.h"

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>

namespace calyra::service {

// The HTTP server with a RequestGate in front of its workers: the accept
// loop hands each new socket to the gate, the gate hands whole requests to
// a fixed pool of workers, and a worker gives a kept-alive connection back to
// the gate after its response, so the next request is gated again.
//
// A streamed request (GateSettings::request.streamedPath) reaches a worker
// with only its head read; its handler reads the body through the library's
// content reader, from the socket, under StreamedBodyRules. Its connection
// is closed after the answer (lingering in the gate), since the body may not
// have been read to its end.
class GatedServer : public httplib::Server {
public:
  GatedServer(GateSettings settings, size_t workers, std::chrono::milliseconds writeTimeout,
              std::string refusalHeaders, RequestGate::Log log);
  ~GatedServer() override;

  // Once bound: a deeper accept queue than the library's, so a burst of new
  // connections is not turned away by the kernel before the gate sees it.
  void deepenAcceptQueue();

  // After listen_after_bind() returned: closes waiting connections and lets
  // the workers finish what they hold.
  void shutDown();

private:
  bool process_and_close_socket(socket_t sock) override;
  void serve(ReadyConnection& connection);
  void serveStreamed(ReadyConnection& connection);
  bool nextRequestArrives(ReadyConnection& connection) const;

  RequestLimits limits_;
  std::chrono::milliseconds writeTimeout_;
  StreamedBodyRules streamedRules_;
  int stopping_ = -1; // an eventfd, readable once shutDown() began
  std::unique_ptr<httplib::ThreadPool> workers_;
  std::unique_ptr<RequestGate> gate_;
  bool shutDown_ = false;
};

} // namespace calyra::service
