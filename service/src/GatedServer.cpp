#include "GatedServer.h"

#include "BufferedStream.h"

#include <sys/socket.h>
#include <unistd.h>

namespace calyra::service {
namespace {

// The library's accept loop hands every socket to its task queue; this one
// runs the task on the spot, which lands in process_and_close_socket below
// and only queues the socket at the gate.
class OnTheSpot : public httplib::TaskQueue {
public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

} // namespace

GatedServer::GatedServer(GateSettings settings, size_t workers,
                         std::chrono::milliseconds writeTimeout, std::string refusalHeaders,
                         RequestGate::Log log)
    : writeTimeout_(writeTimeout), workers_(std::make_unique<httplib::ThreadPool>(workers)) {
  new_task_queue = [] { return new OnTheSpot; };
  gate_ = std::make_unique<RequestGate>(
      std::move(settings), std::move(refusalHeaders),
      [this](ReadyConnection&& ready) {
        auto shared = std::make_shared<ReadyConnection>(std::move(ready));
        workers_->enqueue([this, shared] { serve(*shared); });
      },
      std::move(log));
}

GatedServer::~GatedServer() { shutDown(); }

void GatedServer::deepenAcceptQueue() {
  const socket_t listening = svr_sock_;
  if (listening != INVALID_SOCKET)
    ::listen(listening, SOMAXCONN);
}

void GatedServer::shutDown() {
  if (shutDown_)
    return;
  shutDown_ = true;
  gate_->stop();
  workers_->shutdown();
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  gate_->admit(sock);
  return true;
}

void GatedServer::serve(ReadyConnection& connection) {
  BufferedStream stream(connection.fd, connection.received, connection.peerAddress,
                        connection.peerPort, writeTimeout_);
  bool closed = false;
  const bool answered = process_request(stream, false, closed, nullptr);
  if (!answered || closed || !is_running()) {
    ::close(connection.fd);
    return;
  }
  connection.received.erase(0, stream.consumed());
  gate_->resume(std::move(connection));
}

} // namespace calyra::service
