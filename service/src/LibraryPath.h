#pragma once
#include <filesystem>

namespace calyra::service {

// The canonical path of a file (every symbolic link resolved) when it lies
// inside the folder, which is given canonical; empty when it lies outside,
// or does not exist. Library files are checked with this when indexed and
// again when served, so a link that leads out of the library is never
// followed.
std::filesystem::path resolvedInside(const std::filesystem::path& canonicalFolder,
                                     const std::filesystem::path& file);

} // namespace calyra::service
