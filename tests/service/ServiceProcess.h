#pragma once
#include "FixtureLibrary.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace calyra::service::test {

// A private folder under the system temp folder, removed on destruction.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  std::filesystem::path path;
};

// The built calyra-service binary, run on an ephemeral loopback port with its
// state, token files and HOME inside a scratch folder. Output (the access
// log included) goes to a file the tests can read.
class ServiceProcess {
public:
  explicit ServiceProcess(std::filesystem::path root);
  ~ServiceProcess();

  std::filesystem::path library() const { return root_ / "library"; }
  std::filesystem::path stateDir() const { return root_ / "state"; }
  std::filesystem::path tokenFile() const { return stateDir() / "access.token"; }
  std::filesystem::path pluginTokenFile() const { return root_ / "home" / "Calyra" / "auth.token"; }
  std::filesystem::path logFile() const { return root_ / "service.log"; }

  void start(const std::vector<std::string>& extraArgs = {});
  // From the next start on: the service's files may not grow past this many
  // bytes (RLIMIT_FSIZE), so its writes fail as on a full disk. 0: no limit.
  void limitFileSize(unsigned long bytes) { fileSizeLimit_ = bytes; }
  void stop();
  bool running();

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }
  std::string log() const { return readFile(logFile()); }
  httplib::Client client() const;

  // path + "?"/"&" + "token=" + the token.
  std::string signedIn(const std::string& path) const;

private:
  std::filesystem::path root_;
  pid_t pid_ = -1;
  unsigned long fileSizeLimit_ = 0;
  int port_ = 0;
  std::string token_;
};

std::string urlEncode(const std::string& text);

// The signed-in index, and the id of the track with a given title in it.
nlohmann::json fetchIndex(const ServiceProcess& service, const std::string& query = "");
std::string idOfTitle(const nlohmann::json& index, const std::string& title);

// A scratch folder holding a fixture library and a service started over it.
struct ServiceWithLibrary {
  explicit ServiceWithLibrary(const std::vector<std::string>& extraArgs = {});
  ScratchDir scratch;
  FixtureLibrary fixtures;
  ServiceProcess service;
};

} // namespace calyra::service::test
