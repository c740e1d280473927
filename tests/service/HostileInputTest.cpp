// Requests no honest client sends: each is refused with a 4xx, nothing
// outside the library is ever served, and the service keeps answering.
#include "ServiceProcess.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace calyra::service::test;

namespace {

// Sends raw bytes on a fresh connection and returns whatever comes back.
std::string rawExchange(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return reply;
}

} // namespace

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

  const std::string garbage[] = {
      std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), // a TLS hello
      "GET /api/tracks HTTP/1.1\r\nHost: x\r\nRange: bytes=" + std::string(10000, '9') + "\r\n\r\n",
      "GET /\xff\xfe HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n{",
  };
  for (const auto& bytes : garbage) {
    const std::string reply = rawExchange(s.service.port(), bytes);
    EXPECT_EQ(reply.find("HTTP/1.1 2"), std::string::npos) << reply.substr(0, 200);
    ASSERT_EQ(client.Get("/api/health")->status, 200);
  }
  EXPECT_TRUE(s.service.running());
}
