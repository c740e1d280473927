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
  std::filesystem::path pluginTokenFile; // given with --plugin-token-file; empty: this origin's
  bool writePluginToken = true;
  int threads = 32;
  int maxUploadMiB = 500; // as the plug-in's file picker takes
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

// The plug-in's sign-in token file for a service origin, as the plug-in
// names it: "auth.token" for http://127.0.0.1:47465, "auth-<origin>.token"
// for any other (the origin lower-cased, letters, digits and dots kept, the
// rest '-'), in $XDG_CONFIG_HOME/Calyra or ~/.config/Calyra.
std::filesystem::path pluginTokenFileFor(const std::string& origin);

} // namespace calyra::service
