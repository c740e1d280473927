#pragma once
#include <string>

namespace calyra::service {

// The small page that stands in until the real page is built: it lists the
// library and plays tracks. Its script and style are files of their own (no
// inline code, so the page policy holds for it too).
struct BuiltInFile {
  const char* urlPath;
  const char* contentType;
  const char* body;
};

// The page itself, then its script and its style.
const BuiltInFile& builtInPage();
const BuiltInFile* builtInAsset(const std::string& urlPath);

} // namespace calyra::service
