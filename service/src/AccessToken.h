#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace calyra::service {

struct TokenResult {
  std::string token;
  bool created = false; // made on this start, so the user has not seen it yet
  std::string error;    // non-empty when the token could not be had
};

// Reads the shared access token, or makes a new random 256-bit one (64 hex
// digits) in a file only its owner can read. An existing file that is readable
// by others is tightened to 0600.
TokenResult loadOrCreateToken(const std::filesystem::path& file);

// Compares in time that depends only on the expected token's length.
bool tokensEqual(std::string_view expected, std::string_view given);

enum class PluginTokenWrite { Written, AlreadyThere, Failed };

// Writes the token for the plug-in when its file does not exist yet, so the
// plug-in is signed in at once; an existing file is never touched.
PluginTokenWrite writePluginTokenIfMissing(const std::filesystem::path& file,
                                           const std::string& token);

// Creates a folder (and parents) readable only by its owner.
bool makePrivateDirectory(const std::filesystem::path& dir);

} // namespace calyra::service
