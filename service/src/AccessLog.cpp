#include "AccessLog.h"
#include "HexDigit.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>

namespace calyra::service {
namespace {

constexpr size_t maxLoggedTarget = 300;

std::string decodedOnce(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
      i += 2;
    } else {
      out += raw[i] == '+' ? ' ' : raw[i];
    }
  }
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= maxLoggedTarget) {
      out += "...";
      break;
    }
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

} // namespace

bool isCredentialName(std::string_view rawName) {
  // Decoded until it stops changing (a name encoded twice is still a token
  // to whoever decodes it twice), then without case or blanks.
  std::string name(rawName);
  for (int round = 0; round < 4; ++round) {
    std::string next = decodedOnce(name);
    if (next == name)
      break;
    name = std::move(next);
  }
  std::string key;
  for (unsigned char c : name)
    if (!std::isspace(c) && c != 0)
      key += static_cast<char>(std::tolower(c));
  static const char* const exact[] = {"code", "auth", "authorization", "key", "apikey", "api_key"};
  for (const char* e : exact)
    if (key == e)
      return true;
  for (const char* part : {"token", "secret", "passw"})
    if (key.find(part) != std::string::npos)
      return true;
  return false;
}

std::string redactedTarget(std::string_view target) {
  const auto query = target.find('?');
  std::string out(target.substr(0, query));
  if (query != std::string_view::npos) {
    out += '?';
    std::string_view rest = target.substr(query + 1);
    bool first = true;
    while (true) {
      const auto amp = rest.find('&');
      const std::string_view pair = rest.substr(0, amp);
      const auto eq = pair.find('=');
      if (!first)
        out += '&';
      first = false;
      if (isCredentialName(pair.substr(0, eq)))
        out += std::string(pair.substr(0, eq)) + "=REDACTED";
      else
        out += pair;
      if (amp == std::string_view::npos)
        break;
      rest = rest.substr(amp + 1);
    }
  }
  return printable(out);
}

void logLine(const std::string& message) {
  static std::mutex logMutex;
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&secs, &local);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  char zone[8];
  std::strftime(zone, sizeof zone, "%z", &local);
  char line[64];
  std::snprintf(line, sizeof line, "%s.%03d%s  ", stamp, static_cast<int>(millis), zone);
  std::lock_guard<std::mutex> lock(logMutex);
  std::cerr << line << message << '\n' << std::flush;
}

} // namespace calyra::service
