#pragma once
#include <string>

namespace calyra::service {

// The Content-Security-Policy for the page: its own scripts, styles and
// requests only, covers and previews from blob: object URLs, no inline code,
// no plugins, no framing.
extern const char* const pagePolicy;

// The policy for everything else the service answers (JSON, audio, covers,
// the page's assets, errors): should any of it be opened as a document, it
// is sandboxed and may load nothing.
extern const char* const resourcePolicy;

// The policy that fits a response of this content type.
const char* policyFor(const std::string& contentType);

// Header lines ("Name: value\r\n") for answers written outside the HTTP
// library (refusals before a request reaches a worker).
std::string refusalHeaderLines();

} // namespace calyra::service
