#include "SocketAddress.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace calyra::service {
namespace {

bool numeric(const sockaddr_storage& addr, socklen_t length, std::string& ip, int& port) {
  if (addr.ss_family == AF_INET)
    port = ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  else if (addr.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  else
    return false;
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), length, host, sizeof host, nullptr,
                    0, NI_NUMERICHOST) != 0)
    return false;
  ip = host;
  return true;
}

} // namespace

bool peerAddressOf(int fd, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0 &&
         numeric(addr, length, ip, port);
}

bool localAddressOf(int fd, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0 &&
         numeric(addr, length, ip, port);
}

} // namespace calyra::service
