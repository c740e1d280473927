#include "ImageType.h"

namespace calyra::service {

std::string coverImageType(std::string_view bytes) {
  const auto startsWith = [&](std::string_view magic, size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
  };
  if (startsWith("\xFF\xD8\xFF"))
    return "image/jpeg";
  if (startsWith("\x89PNG\r\n\x1A\n"))
    return "image/png";
  if (startsWith("GIF87a") || startsWith("GIF89a"))
    return "image/gif";
  if (startsWith("RIFF") && startsWith("WEBP", 8))
    return "image/webp";
  return {};
}

} // namespace calyra::service
