#include "ServiceProcess.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace calyra::service::test {
namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "calyra-service-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string urlEncode(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

ServiceProcess::ServiceProcess(fs::path root) : root_(std::move(root)) {
  fs::create_directories(root_ / "home");
}

ServiceProcess::~ServiceProcess() { stop(); }

void ServiceProcess::start(const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = {CALYRA_SERVICE_BINARY,
                                   "--listen", "127.0.0.1:0",
                                   "--library", library().string(),
                                   "--state-dir", stateDir().string(),
                                   "--plugin-token-file", pluginTokenFile().string(),
                                   // no page build from the source tree leaks in
                                   "--web", (root_ / "no-web").string(),
                                   "--threads", "12"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  const std::string logPath = logFile().string(), home = (root_ / "home").string();
  const auto logSizeBefore = fs::exists(logFile()) ? fs::file_size(logFile()) : 0;

  pid_ = ::fork();
  if (pid_ == 0) {
    const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::setenv("HOME", home.c_str(), 1);
    if (fileSizeLimit_ > 0) {
      // A write past the limit then fails with EFBIG instead of killing.
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileSizeLimit_, fileSizeLimit_};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  // Wait (bounded) for the line that names the port.
  const std::regex listening(R"(listening on http://[^ ]+:(\d+))");
  for (int attempt = 0; attempt < 400; ++attempt) {
    const std::string text = log().substr(logSizeBefore);
    std::smatch m;
    if (std::regex_search(text, m, listening)) {
      port_ = std::stoi(m[1]);
      token_ = readFile(tokenFile());
      while (!token_.empty() && std::isspace(static_cast<unsigned char>(token_.back())))
        token_.pop_back();
      return;
    }
    if (!running())
      throw std::runtime_error("calyra-service exited at start:\n" + text);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  throw std::runtime_error("calyra-service did not start:\n" + log());
}

bool ServiceProcess::running() {
  if (pid_ <= 0)
    return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void ServiceProcess::stop() {
  if (!running())
    return;
  ::kill(pid_, SIGTERM);
  for (int attempt = 0; attempt < 400; ++attempt) {
    if (!running())
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ADD_FAILURE() << "calyra-service did not stop on SIGTERM";
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

httplib::Client ServiceProcess::client() const {
  httplib::Client c("127.0.0.1", port_);
  c.set_connection_timeout(10);
  c.set_read_timeout(60);
  return c;
}

std::string ServiceProcess::signedIn(const std::string& path) const {
  return path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + token_;
}

nlohmann::json fetchIndex(const ServiceProcess& service, const std::string& query) {
  auto res = service.client().Get(
      service.signedIn("/api/tracks" + (query.empty() ? "" : "?q=" + urlEncode(query))));
  if (!res || res->status != 200)
    throw std::runtime_error("cannot fetch the index");
  return nlohmann::json::parse(res->body);
}

std::string idOfTitle(const nlohmann::json& index, const std::string& title) {
  for (const auto& t : index["tracks"])
    if (t["title"] == title)
      return t["id"];
  throw std::runtime_error("no track titled " + title);
}

ServiceWithLibrary::ServiceWithLibrary(const std::vector<std::string>& extraArgs)
    : fixtures(makeFixtureLibrary(scratch.path / "library")), service(scratch.path) {
  service.start(extraArgs);
}

} // namespace calyra::service::test
