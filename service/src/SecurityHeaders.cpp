#include "SecurityHeaders.h"

namespace calyra::service {

const char* const pagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
    "media-src 'self' blob:; connect-src 'self'; font-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

const char* const resourcePolicy = "default-src 'none'; frame-ancestors 'none'; sandbox";

const char* policyFor(const std::string& contentType) {
  return contentType.rfind("text/html", 0) == 0 ? pagePolicy : resourcePolicy;
}

std::string refusalHeaderLines() {
  return std::string("X-Content-Type-Options: nosniff\r\nContent-Security-Policy: ") +
         resourcePolicy + "\r\nCache-Control: no-store\r\n";
}

} // namespace calyra::service
