#pragma once

#include <string>

namespace Brinewright::Vx9RemotingLib::detail {

// Strips space, tab, line feed, vertical tab, form feed and carriage return from both ends.
inline std::string Trim(const std::string &text) {
  static const char *const blanks = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The HTTP time-out of a poll: the wait (an hour when negative) rounded up
// to whole seconds, plus a minute for the service to answer.
inline long PollHttpTimeoutSeconds(long timeoutMs) {
  const long wait = timeoutMs < 0 ? 3600000L : timeoutMs;
  return wait / 1000 + (wait % 1000 != 0 ? 1 : 0) + 60;
}

} // namespace Brinewright::Vx9RemotingLib::detail
