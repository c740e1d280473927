#pragma once
#include <string>
#include <string_view>

namespace calyra::service {

// Whether a query parameter's name (as sent, percent-encoded or not) names a
// credential: token, code and their kin, in any case.
bool isCredentialName(std::string_view rawName);

// The request target as it may be logged: the value of every credential
// parameter replaced by REDACTED, control bytes escaped, and the whole cut to
// a readable length.
std::string redactedTarget(std::string_view target);

// Writes one line to standard error under a process-wide lock, prefixed with
// the local time in ISO 8601 with milliseconds.
void logLine(const std::string& message);

} // namespace calyra::service
