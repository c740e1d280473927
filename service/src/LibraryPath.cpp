#include "LibraryPath.h"

#include <algorithm>

namespace calyra::service {
namespace fs = std::filesystem;

fs::path resolvedInside(const fs::path& canonicalFolder, const fs::path& file) {
  if (canonicalFolder.empty())
    return {};
  std::error_code ec;
  fs::path resolved = fs::canonical(file, ec);
  if (ec)
    return {};
  // Component by component, so "/music2" is not taken to be inside "/music".
  const auto folderEnd = std::distance(canonicalFolder.begin(), canonicalFolder.end());
  const auto fileEnd = std::distance(resolved.begin(), resolved.end());
  if (fileEnd <= folderEnd ||
      !std::equal(canonicalFolder.begin(), canonicalFolder.end(), resolved.begin()))
    return {};
  return resolved;
}

} // namespace calyra::service
