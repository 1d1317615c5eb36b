/*
 * Counts lines per source and keeps leftOutSources equal to the number of sources with an open
 * count, so that TakeEnded can skip the walk when there is none; nothing here locks, so callers
 * must serialise the calls.
 */
#include "TarvoFramework/logging/RepeatedLineGate.h"

namespace Brinewright {
namespace TarvoFramework {

namespace {
constexpr RepeatedLineGate::Clock::duration window = std::chrono::seconds(1);
}

RepeatedLineGate::RepeatedLineGate(unsigned linesPerSecond) : linesPerSecond(linesPerSecond) {}

bool RepeatedLineGate::Admit(const std::string &source, int type, Clock::time_point now) {
  auto found = sources.find(source);
  if (found == sources.end()) {
    found = sources.emplace(source, Source{}).first;
    found->second.windowStart = now;
  }
  Source &s = found->second;
  // A new window leaves leftOut alone, so a flood over several windows stays one count. At a limit
  // of 2, lines at 0.0, 0.1 and 0.2 s give two passes and one left out; a line at 1.0 s passes
  // again.
  if (now - s.windowStart >= window) {
    s.windowStart = now;
    s.passed = 0;
  }
  if (s.passed < linesPerSecond) {
    ++s.passed;
    return true;
  }
  if (s.leftOut++ == 0) {
    ++leftOutSources;
    s.worstType = type;
  } else if (type > 0 && (s.worstType == 0 || type < s.worstType)) {
    s.worstType = type; // lower numbers are the more severe
  }
  s.lastLeftOut = now;
  return false;
}

std::vector<RepeatedLineGate::LeftOut> RepeatedLineGate::TakeEnded(Clock::time_point now,
                                                                   bool all) {
  std::vector<LeftOut> ended;
  if (leftOutSources == 0)
    return ended;
  for (auto &entry : sources) {
    Source &s = entry.second;
    // Quiet is measured from the last line left out, not from the window's start: one left out at
    // 0.2 s is handed out from 1.2 s on.
    if (s.leftOut == 0 || (!all && now - s.lastLeftOut < window))
      continue;
    ended.push_back(LeftOut{entry.first, s.worstType, s.leftOut});
    s.leftOut = 0;
    --leftOutSources;
  }
  return ended;
}

} // namespace TarvoFramework
} // namespace Brinewright
