// Bounded load on loopback: eight clients with 500 requests each, alternating
// the index and a raw track, every answer complete and correct.
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace calyra::service::test;

TEST(Load, EightClientsFiveHundredRequestsEachAllAnswered) {
  ServiceWithLibrary s;
  const std::string index = s.service.client().Get(s.service.signedIn("/api/tracks"))->body;
  const std::string raw = readFile(s.fixtures.dir / "Plain Artist - Plain Song.wav");
  const std::string rawPath =
      s.service.signedIn("/api/track-raw?title=Plain%20Song&artist=Plain%20Artist");
  const std::string indexPath = s.service.signedIn("/api/tracks");

  constexpr int clients = 8, requests = 500;
  std::atomic<int> good{0}, bad{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      auto client = s.service.client();
      client.set_keep_alive(true);
      for (int i = 0; i < requests; ++i) {
        const bool wantIndex = i % 2 == 0;
        auto res = client.Get(wantIndex ? indexPath : rawPath);
        const bool ok = res && res->status == 200 && res->body == (wantIndex ? index : raw);
        (ok ? good : bad)++;
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(good, clients * requests);
  EXPECT_EQ(bad, 0);
  EXPECT_TRUE(s.service.running());
}
