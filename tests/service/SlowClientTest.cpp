// Requests that arrive slowly, or too big, never hold a request worker:
// honest requests are answered while hundreds of heads trickle in, a trickled
// head is cut off at a fixed deadline however steadily its bytes come, and a
// flood of header lines costs the service no memory.
#include "RawConnection.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>

using namespace calyra::service::test;
using namespace std::chrono;

namespace {

// Connections that each send a request head a byte at a time and never end
// it; one the service closes is opened again on the next step, as a
// slow-client attack keeps its count up.
class Tricklers {
public:
  Tricklers(int port, int count) : port_(port), connections_(static_cast<size_t>(count)) {}

  void step() {
    static const std::string head = "GET /api/health HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    for (auto& c : connections_) {
      if (c && (c->closedByService() || c->read(milliseconds(0)).size() > 0))
        c.reset();
      if (!c) {
        c = std::make_unique<RawConnection>(port_);
        c->send(head);
        continue;
      }
      if (!c->send("a"))
        c.reset();
    }
  }

private:
  int port_;
  std::vector<std::unique_ptr<RawConnection>> connections_;
};

long rssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return std::stol(line.substr(6));
  return -1;
}

} // namespace

TEST(SlowClients, HonestRequestsAreAnsweredWhileTwoHundredHeadsTrickle) {
  ServiceWithLibrary s; // 12 request workers
  Tricklers tricklers(s.service.port(), 200);
  std::atomic<bool> attacking{true};
  std::atomic<int> steps{0};
  std::thread attacker([&] {
    while (attacking) {
      tricklers.step();
      ++steps;
      std::this_thread::sleep_for(milliseconds(250));
    }
  });
  // Probes start once all 200 are connected and trickling.
  while (steps < 3)
    std::this_thread::sleep_for(milliseconds(50));

  // Each probe on a new connection, as a page or the plug-in opens one.
  std::vector<double> latencies;
  int failures = 0;
  for (int i = 0; i < 40 && failures < 3; ++i) {
    httplib::Client client("127.0.0.1", s.service.port());
    client.set_connection_timeout(2);
    client.set_read_timeout(2);
    const auto start = steady_clock::now();
    auto res = client.Get("/api/health");
    const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
    if (!res || res->status != 200)
      ++failures;
    else
      latencies.push_back(ms);
  }
  attacking = false;
  attacker.join();

  ASSERT_EQ(failures, 0) << "requests went unanswered";
  std::sort(latencies.begin(), latencies.end());
  // Generous against a loaded machine; a stalled service misses by seconds.
  EXPECT_LE(latencies[latencies.size() / 2], 250.0);
  EXPECT_LE(latencies.back(), 2000.0);
}

TEST(SlowClients, ATrickledHeadIsCutOffAtTheDeadlineOnNewAndKeptAliveConnections) {
  ServiceWithLibrary s;
  RawConnection kept(s.service.port());
  // The kept-alive one has had a whole first request answered.
  kept.send("GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string first = kept.read(seconds(5), 1);
  ASSERT_EQ(first.substr(0, 12), "HTTP/1.1 200");
  kept.read(milliseconds(200));

  RawConnection fresh(s.service.port());
  const std::string head = "GET /api/health HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  const auto start = steady_clock::now();
  std::optional<double> freshCut, keptCut;
  for (size_t i = 0; steady_clock::now() - start < seconds(8) && (!freshCut || !keptCut); ++i) {
    const std::string byte = i < head.size() ? head.substr(i, 1) : "a";
    const double elapsed = duration<double>(steady_clock::now() - start).count();
    for (auto [c, cut, offset] : {std::tuple(&fresh, &freshCut, size_t(0)),
                                  std::tuple(&kept, &keptCut, first.size())}) {
      if (*cut)
        continue;
      if (c->read(milliseconds(0)).find("HTTP/1.1 408", offset) != std::string::npos)
        *cut = elapsed;
      else
        c->send(byte);
    }
    std::this_thread::sleep_for(milliseconds(200));
  }
  // Bytes kept coming every 200 ms: only a deadline for the whole head ends it.
  ASSERT_TRUE(freshCut) << "a new connection trickled for 8 s without being cut off";
  ASSERT_TRUE(keptCut) << "a kept-alive connection trickled for 8 s without being cut off";
  for (double cut : {*freshCut, *keptCut}) {
    EXPECT_GE(cut, 4.5);
    EXPECT_LE(cut, 7.5);
  }
}

TEST(SlowClients, AHeaderFloodCostsNoMemory) {
  ServiceWithLibrary s;
  auto client = s.service.client();
  for (int i = 0; i < 20; ++i)
    client.Get(s.service.signedIn("/api/tracks"));
  const long before = rssKiB(s.service.pid());

  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    RawConnection c(s.service.port());
    std::string block;
    for (int i = 0; block.size() < (64u << 10); ++i)
      block += "X-Flood-" + std::to_string(i) + ": " + std::string(90, 'f') + "\r\n";
    c.send("GET /api/health HTTP/1.1\r\nHost: x\r\n");
    for (size_t sent = 0; sent < (50u << 20) && c.send(block); sent += block.size()) {
    }
    flooding = false;
  });
  long peak = before;
  while (flooding) {
    peak = std::max(peak, rssKiB(s.service.pid()));
    std::this_thread::sleep_for(milliseconds(10));
  }
  flood.join();
  std::this_thread::sleep_for(milliseconds(500));
  const long after = rssKiB(s.service.pid());

  EXPECT_LE(peak - before, 20 * 1024) << "KiB of resident memory while flooded";
  EXPECT_LE(std::abs(after - before), 10 * 1024) << "KiB kept after the flood";
  EXPECT_EQ(client.Get("/api/health")->status, 200);
}

TEST(SlowClients, PipelinedAndExpectContinueRequestsAreAnsweredOnce) {
  ServiceWithLibrary s;
  // Two requests in one write: both answered, in order.
  const std::string two = rawExchange(
      s.service.port(), "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n"
                        "GET /api/nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const auto second = two.find("HTTP/1.1 404");
  EXPECT_EQ(two.substr(0, 12), "HTTP/1.1 200") << two;
  EXPECT_NE(second, std::string::npos) << two;

  // A client that waits for "100 Continue" before its body gets it once.
  RawConnection c(s.service.port());
  const std::string body = nlohmann::json{{"code", s.service.token()}}.dump();
  c.send("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
         "Expect: 100-continue\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n");
  EXPECT_EQ(c.read(seconds(5), 25), "HTTP/1.1 100 Continue\r\n\r\n");
  c.send(body);
  const std::string reply = c.read(seconds(5));
  EXPECT_EQ(reply.find("100 Continue", 25), std::string::npos) << reply;
  EXPECT_NE(reply.find("HTTP/1.1 200", 25), std::string::npos) << reply;
  EXPECT_NE(reply.find(s.service.token()), std::string::npos);
}
