#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Brinewright {
namespace TarvoFramework {

// Decides which of the lines that outside input causes (one per received line or record)
// reach the log, so that a flooding peer costs the disk a bounded rate. Each source (a fixed
// name, never received text) has windows of one second: the first `linesPerSecond` lines of
// a window pass, the rest are counted. Once a source has left nothing out for a whole
// second its count is handed out once, as the end of that flood. No clock of its own: the
// caller passes the time, so the gate never needs a thread.
class RepeatedLineGate {
public:
  typedef std::chrono::steady_clock Clock;

  struct LeftOut {
    std::string source;
    int type; // the most severe type among the lines left out
    std::uint64_t count;
  };

  explicit RepeatedLineGate(unsigned linesPerSecond);

  // Whether a line of the source and type passes at the time given.
  bool Admit(const std::string &source, int type, Clock::time_point now);
  // The counts of the floods that ended by `now` (all of them when `all`), each handed out
  // once.
  std::vector<LeftOut> TakeEnded(Clock::time_point now, bool all);
  // Whether some source holds a count not yet handed out.
  bool HasLeftOut() const { return leftOutSources > 0; }
  unsigned LinesPerSecond() const { return linesPerSecond; }

private:
  struct Source {
    Clock::time_point windowStart;
    unsigned passed = 0;
    std::uint64_t leftOut = 0;
    Clock::time_point lastLeftOut;
    int worstType = 0;
  };

  unsigned linesPerSecond;
  std::map<std::string, Source> sources;
  unsigned leftOutSources = 0;
};

} // namespace TarvoFramework
} // namespace Brinewright
