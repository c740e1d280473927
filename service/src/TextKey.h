#pragma once
#include <string>
#include <string_view>

namespace calyra::service {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool isValidUtf8(std::string_view text);

// Well-formed UTF-8 with every bad sequence replaced by U+FFFD; tags and file
// names on disk are not guaranteed to be UTF-8, JSON has to be.
std::string repairUtf8(std::string_view text);

// The loose form a title or artist is matched in: lower case (Unicode aware),
// runs of white space folded to one space, no leading or trailing space.
std::string looseKey(std::string_view text);

} // namespace calyra::service
