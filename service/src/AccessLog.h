#pragma once
#include <string>
#include <string_view>

namespace calyra::service {

// The request target as it may be logged: the value of every "token"
// parameter (however its name is percent-encoded) replaced, control bytes
// escaped, and the whole cut to a readable length.
std::string redactedTarget(std::string_view target);

// Writes one line to standard error under a process-wide lock, prefixed with
// the local time in ISO 8601 with milliseconds.
void logLine(const std::string& message);

} // namespace calyra::service
