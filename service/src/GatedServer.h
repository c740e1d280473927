#pragma once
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
  bool nextRequestArrives(ReadyConnection& connection) const;

  RequestLimits limits_;
  std::chrono::milliseconds writeTimeout_;
  std::unique_ptr<httplib::ThreadPool> workers_;
  std::unique_ptr<RequestGate> gate_;
  bool shutDown_ = false;
};

} // namespace calyra::service
