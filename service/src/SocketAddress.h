#pragma once
#include <string>

namespace calyra::service {

// The numeric address and port at either end of a connected socket, as the
// access log and the per-address limits name them; false when unknown.
bool peerAddressOf(int fd, std::string& ip, int& port);
bool localAddressOf(int fd, std::string& ip, int& port);

} // namespace calyra::service
