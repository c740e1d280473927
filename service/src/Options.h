#pragma once
#include <filesystem>
#include <string>

namespace calyra::service {

struct Options {
  std::string host = "127.0.0.1";
  int port = 47465;
  std::filesystem::path library;
  std::filesystem::path webDir;       // empty: the built-in page
  std::filesystem::path stateDir;
  std::filesystem::path tokenFile;
  std::filesystem::path pluginTokenFile; // empty: do not write one
  int threads = 32;
  bool watch = true;
  bool accessLog = true;
  bool showHelp = false;
  bool showVersion = false;
};

// Parses the command line over the defaults taken from the environment
// (HOME, XDG_DATA_HOME). Returns an error message, or empty on success.
std::string parseOptions(int argc, char** argv, Options& options);

std::string helpText();

// A path as shown to people: absolute, with the home folder written "~" (so
// the account's name does not travel to other machines).
std::string shownPath(const std::filesystem::path& file);

// 127.0.0.0/8, ::1 and "localhost": addresses only this machine can reach.
bool isLoopbackHost(const std::string& host);

} // namespace calyra::service
