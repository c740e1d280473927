// Requests no honest client sends: each is refused with a 4xx, nothing
// outside the library is ever served, and the service keeps answering.
#include "RawConnection.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

using namespace calyra::service::test;

TEST(HostileInput, IsRefusedAndTheServiceStaysUp) {
  ServiceWithLibrary s;
  // A file the service must never hand out, next to the library.
  writeFile(s.scratch.path / "secret.wav", "RIFF not for you");
  std::string manyParams;
  for (int i = 0; i < 3000; ++i)
    manyParams += "&p" + std::to_string(i) + "=1";
  const std::string targets[] = {
      "/api/track-raw?id=../secret.wav",
      "/api/track-raw?id=..%2F..%2Fsecret.wav",
      "/api/track?id=%2e%2e%2f%2e%2e%2fetc%2fpasswd",
      "/api/cover?id=/etc/passwd",
      "/api/track-raw?title=..%2F..%2Fsecret&artist=",
      "/api/track-file?title=%2Fetc%2Fpasswd",
      "/api/track-raw?title=%FF%FE&artist=%C0%AF",
      "/api/tracks?q=%ED%A0%80",
      "/api/tracks?q=" + std::string(1 << 20, 'a'),
      "/api/tracks?x=1" + manyParams.substr(0, 7000),
      "/api/tracks?x=1" + manyParams,
      "/../secret.wav",
      "/%2e%2e/%2e%2e/etc/passwd",
      "/api/nothing-here",
  };
  auto client = s.service.client();
  for (const auto& target : targets) {
    auto res = client.Get(s.service.signedIn(target));
    const std::string shown = target.substr(0, 80);
    if (res) {
      EXPECT_GE(res->status, 400) << shown;
      EXPECT_LT(res->status, 500) << shown;
      EXPECT_EQ(res->body.find("not for you"), std::string::npos) << shown;
      EXPECT_EQ(res->body.find("root:"), std::string::npos) << shown;
    }
    ASSERT_EQ(client.Get("/api/health")->status, 200) << "down after " << shown;
  }

  std::string manyHeaders;
  for (int i = 0; i < 101; ++i)
    manyHeaders += "X-H" + std::to_string(i) + ": 1\r\n";
  const struct {
    const char* what;
    std::string bytes;
    const char* status;
  } raw[] = {
      {"a TLS hello", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), "400"},
      {"no token", "GET /api/tracks HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "401"},
      {"a huge Range header",
       "GET /api/tracks HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: bytes=" +
           std::string(7000, '9') + "\r\n\r\n",
       "416"},
      {"a path that is not UTF-8", "GET /\xff\xfe HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "400"},
      {"a body over 64 KiB", "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n{",
       "413"},
      {"a head over 16 KiB",
       "GET / HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(6000, 'a') + "\r\nX-B: " +
           std::string(6000, 'b') + "\r\nX-C: " + std::string(6000, 'c') + "\r\n\r\n",
       "431"},
      {"a header line over 8 KiB", "GET / HTTP/1.1\r\nX-A: " + std::string(9000, 'a') + "\r\n\r\n",
       "431"},
      {"101 header lines", "GET / HTTP/1.1\r\n" + manyHeaders + "\r\n", "431"},
      {"a target over 8 KiB", "GET /?q=" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", "414"},
      {"a body without a length", "POST /api/login HTTP/1.1\r\nHost: x\r\n\r\n{}", "411"},
      {"a chunked body",
       "POST /api/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "411"},
      {"a body on a GET", "GET /api/health HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "400"},
      {"two different lengths",
       "POST /api/login HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}}", "400"},
  };
  for (const auto& r : raw) {
    const std::string reply = rawExchange(s.service.port(), r.bytes);
    EXPECT_EQ(reply.substr(0, 12), std::string("HTTP/1.1 ") + r.status) << r.what << ":\n"
                                                                        << reply.substr(0, 300);
    EXPECT_NE(reply.find("X-Content-Type-Options: nosniff"), std::string::npos) << r.what;
    ASSERT_EQ(client.Get("/api/health")->status, 200) << "down after " << r.what;
  }
  EXPECT_TRUE(s.service.running());
}
