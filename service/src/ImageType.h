#pragma once
#include <string>
#include <string_view>

namespace calyra::service {

// The content type of a cover image, read from its first bytes: one of
// image/jpeg, image/png, image/webp and image/gif, or empty for anything else
// (SVG, HTML, text, a format browsers run or render differently). Whatever a
// tag or a file name claims plays no part.
std::string coverImageType(std::string_view bytes);

} // namespace calyra::service
